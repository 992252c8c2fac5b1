// A small game written against the managed API as a team would write one:
// a prefab from its bundle cloned into the scene with its bound script
// component, routines with every kind of wait, UI controls and a button
// press, preferences, and a quit of its own.
using System;
using System.Collections;
using System.Collections.Generic;
using Quillan.Core;
using Virel;
using Object = Virel.Object;

namespace HotUpdateScripts {

public static class Program {
    public static List<string> events = new List<string>();
    public static void Note(string e) { events.Add(e); }
    public static string Events() { return string.Join(",", events.ToArray()); }

    public static void RunGame() {
        SceneObject game = SceneObject.Create("Game");
        game.AddComponent<GameLoop>();
    }
}

// Bound onto every clone of the Coin prefab by the prefab's ClassBind record.
public class Coin : VirelBehaviour {
    public int value;
    void Awake() { Program.Note("coin:" + value + "@" + sceneObject.name); }
}

public class GameLoop : VirelBehaviour {
    Text score;
    Slider volume;
    int points;
    bool clicked;
    float sliderHeard = -1;
    public static int ticks;
    Coroutine ticker;

    void Start() {
        SceneObject hud = SceneObject.Find("Hud");
        score = hud.transform.Find("Score").sceneObject.GetComponent<Text>();
        volume = hud.GetComponentInChildren<Slider>();
        Button fire = hud.GetComponentsInChildren<Button>()[0];
        fire.onClick.AddListener(() => { clicked = true; points += 10; score.text = "得分 " + points; });
        volume.onValueChanged.AddListener(v => sliderHeard = v);
        score.color = Color.yellow;
        score.fontSize = 20;
        score.text = "得分 0";

        pravel.AssetRequest request = pravel.Assets.LoadAsset("Coin.prefab", 4);
        Prefab coin = request.asset as Prefab;
        Program.Note("prefab:" + (coin != null));
        SceneObject a = Object.Instantiate(coin);
        a.name = "CoinA";
        SceneObject b = Object.Instantiate(coin, new Vector3(3, 4, 0), Quaternion.identity);
        b.name = "CoinB";
        SceneObject c = Object.Instantiate(coin, hud.transform);
        Program.Note("clones:" + a.GetComponent<Coin>().value + "," + b.transform.position.x + "," +
                     (c.transform.parent == hud.transform) + "," + hud.GetComponentsInChildren<Coin>().Length);
        request.Release();

        PlayerPrefs.SetInt("best", 42);
        Program.Note("prefs:" + PlayerPrefs.GetInt("best") + ":" + PlayerPrefs.GetString("none", "-"));
        StartCoroutine(Sequence());
        ticker = StartCoroutine(Tick());
    }

    IEnumerator Tick() {
        while (true) { ticks++; yield return null; }
    }

    IEnumerator Nested() {
        Program.Note("nested-in");
        yield return null;
        Program.Note("nested-out");
    }

    IEnumerator Other() {
        yield return new WaitForSeconds(0.1f);
        Program.Note("other-done");
    }

    IEnumerator Sequence() {
        Program.Note("seq-start");
        long frame = Time.frameCount;
        yield return null;
        Program.Note("frame+" + (Time.frameCount - frame));
        float t = Time.time;
        yield return new WaitForSeconds(0.5f);
        Program.Note("game>=0.5:" + (Time.time - t >= 0.5f - 1e-4f));
        float r = Time.realtimeSinceStartup;
        yield return new WaitForSecondsRealtime(0.2f);
        Program.Note("real>=0.2:" + (Time.realtimeSinceStartup - r >= 0.2f - 1e-4f));
        Program.Note("waiting-click");
        yield return new WaitUntil(() => clicked);
        Program.Note("clicked:" + score.text);
        volume.value = 0.75f;
        Program.Note("slider:" + sliderHeard);
        int left = 3;
        yield return new WaitWhile(() => --left > 0);
        Program.Note("while-done");
        yield return new WaitForEndOfFrame();
        Program.Note("end-of-frame");
        yield return Nested();
        Program.Note("after-nested");
        yield return StartCoroutine(Other());
        Program.Note("after-other");
        StopCoroutine(ticker);
        int stopped = ticks;
        yield return null;
        yield return null;
        Program.Note("ticker-stopped:" + (ticks == stopped));
        Application.Quit(7);
    }
}

// Routines owned by a behaviour stop with its object.
public class Blinker : VirelBehaviour {
    public static int steps;
    void Start() { StartCoroutine(Run()); }
    IEnumerator Run() { while (true) { steps++; yield return null; } }
}

public static class Probe {
    public static void AddBlinker(SceneObject go) { go.AddComponent<Blinker>(); }
    // The icon as the chosen variant gives it, and the choice; the request is let go.
    public static string VariantIcon(string variant) {
        pravel.Assets.SetActiveVariant(variant);
        pravel.AssetRequest request = pravel.Assets.LoadAsset("Assets/HotUpdateResources/UI/icon.png", 1);
        TextAsset icon = request.asset as TextAsset;
        request.Release();
        pravel.Assets.RemoveUnusedAssets();
        return (icon != null ? icon.text : request.error) + "@" + pravel.Assets.activeVariant;
    }
    public static int BlinkerSteps() { return Blinker.steps; }
    public static string Keys() {
        return Input.GetKey("space") + "," + Input.GetKeyDown("Space") + "," + Input.GetKeyUp("space") + "," +
               Input.GetMouseButton(0) + "," + Input.GetMouseButtonDown(0);
    }

    public static string Math() {
        Vector3 v = Vector3.MoveTowards(Vector3.zero, new Vector3(10, 0, 0), 4);
        Quaternion q = Quaternion.AngleAxis(90, Vector3.up);
        Vector3 turned = q * Vector3.forward;
        return v.x + "|" + Mathf.Clamp(5, 0, 3) + "|" + Mathf.RoundToInt(turned.x) + "|" + Color.Lerp(Color.black, Color.white, 0.5f).r;
    }
}
}
