// The demo game's scripts: compiled with mcs against the managed API and the
// script-side base library, encrypted by quillan-crypt, packed into the Dll
// bundle and started by InitQuillan once the game scene has loaded.
using System;
using Quillan.Core;
using Virel;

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
}
