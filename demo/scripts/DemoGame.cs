// The demo game's scripts: compiled with mcs against the managed API and the
// script-side base library, encrypted by quillan-crypt, packed into the Dll
// bundle and started by InitQuillan once the game scene has loaded.
using System;
using System.Collections;
using Quillan.Core;
using Virel;
using Object = Virel.Object;

namespace HotUpdateScripts {

public static class Program {
    // The script entry point.
    public static void RunGame() {
        Log.Print("[Demo] 脚本已启动，游戏开始");
        Log.Print("[Demo] " + Localization.GetString("title") + " (" + Localization.CurrentLanguage + ")");

        SceneObject hud = SceneObject.Find("Hud");
        Log.Print("[Demo] 游戏场景对象: " + (hud ? hud.name : "(none)"));

        object[] guides = Tools.GetHotComponent(SceneObject.Find("Guide"), "HotUpdateScripts.DemoGuide");
        Log.Print("[Demo] 场景绑定的脚本对象: " + guides.Length + (guides.Length > 0 ? " (" + ((DemoGuide)guides[0]).Describe() + ")" : ""));

        pravel.AssetRequest story = pravel.Assets.LoadAsset("Story.txt", 1);
        TextAsset text = story.asset as TextAsset;
        if (text == null) {
            Log.PrintError("[Demo] Story.txt: " + story.error);
        } else {
            foreach (string line in text.text.Split('\n'))
                if (line.Trim().Length > 0) Log.Print("[Demo] " + line.Trim());
        }
        story.Release();
        SceneObject.Create("DemoLoop").AddComponent<DemoLoop>();
        Log.Print("[Demo] RunGame 完成");
    }
}

// Bound onto the scene object "Guide" by its ClassBind record in the game
// scene: created, given the configured values and woken before RunGame.
public class DemoGuide : VirelBehaviour {
    public string greeting;
    public int level;
    public bool showHints;
    public SceneObject hud;
    public SceneObject lamp;

    public string Describe() {
        return "greeting=" + greeting + ", level=" + level + ", showHints=" + showHints +
               ", hud=" + (hud ? hud.name : "(none)") + ", lamp=" + (lamp ? lamp.name : "(none)");
    }

    void Awake() { Log.Print("[Demo] DemoGuide.Awake 于 " + sceneObject.name + ": " + Describe()); }
    void Start() { Log.Print("[Demo] DemoGuide.Start: 第 " + level + " 关"); }
}
// The demo's game loop: lanterns cloned from the prefab bundle, a routine
// that lights them one after another, and the Hud's status text and button.
public class DemoLoop : VirelBehaviour {
    Text status;
    Button light;
    int lit;

    void Start() {
        SceneObject hud = SceneObject.Find("Hud");
        status = hud.transform.Find("Status").sceneObject.GetComponent<Text>();
        light = hud.GetComponentInChildren<Button>();
        light.onClick.AddListener(() => {
            status.text = "全部 " + lit + " 盏灯笼已点亮";
            Log.Print("[Demo] 按钮「点亮」被按下：" + status.text);
        });

        pravel.AssetRequest request = pravel.Assets.LoadAsset("Lantern.prefab", 4);
        Prefab lantern = request.asset as Prefab;
        if (lantern == null) {
            Log.PrintError("[Demo] Lantern.prefab: " + request.error);
            return;
        }
        for (int i = 0; i < 3; ++i) {
            SceneObject clone = Object.Instantiate(lantern, new Vector3(i * 2, 0, 0), Quaternion.identity);
            clone.name = "Lantern" + (i + 1);
        }
        request.Release();
        Log.Print("[Demo] 从预制体克隆了 " + GetComponentsInLanterns() + " 盏灯笼");
        StartCoroutine(LightUp());
    }

    int GetComponentsInLanterns() {
        int n = 0;
        for (int i = 1; i <= 3; ++i) {
            SceneObject o = SceneObject.Find("Lantern" + i);
            if (o && o.GetComponent<DemoLantern>() != null) n++;
        }
        return n;
    }

    IEnumerator LightUp() {
        for (int i = 1; i <= 3; ++i) {
            yield return new WaitForSeconds(0.02f);
            SceneObject.Find("Lantern" + i).GetComponent<DemoLantern>().Light();
            lit = i;
            status.text = "第 " + i + " 盏灯笼亮了";
            Log.Print("[Demo] " + status.text);
        }
        yield return null;
        light.Click();  // the demo presses its own button
    }
}

// Bound onto every Lantern clone by the prefab's ClassBind record.
public class DemoLantern : VirelBehaviour {
    public int brightness;
    public void Light() { Log.Print("[Demo] " + sceneObject.name + " 亮度 " + brightness + "，位置 " + transform.position); }
}
}
