// Script classes the binding tests bind onto scene objects, and script code
// calling the class-binding members through the generated host bindings.
using System;
using System.Text;
using Quillan.Core;
using Virel;

namespace HotUpdateScripts {

public static class Events {
    static StringBuilder log = new StringBuilder();
    public static void Add(string e) { log.Append(e).Append(';'); }
    public static string Take() { string s = log.ToString(); log.Length = 0; return s; }
}

public enum Color { Red, Green, Blue }

static class Show {
    public static string Of(object o) {
        if (o == null) return "null";
        Virel.Object e = o as Virel.Object;
        if (!ReferenceEquals(e, null)) return e ? e.name : "destroyed";
        return o.ToString();
    }
}

// A plain class with a member of every kind the binder assigns.
public class Fields {
    public int count;
    public long big;
    public float ratio;
    public decimal money;
    public byte small;
    public string title;
    public bool flag;
    public SceneObject target;
    public Transform targetTransform;
    public Panel panelScript;
    public Color color;
    public TextAsset story;
    int hidden;
    public int Prop { get; set; }
    public int ReadOnlyProp { get { return 1; } }
    public static int shared;

    public Fields() { Events.Add("Fields.ctor"); }
    void Awake() { Events.Add("Fields.Awake count=" + count); }

    public string Dump() {
        return "count=" + count + " big=" + big + " ratio=" + ratio + " money=" + money + " small=" + small +
               " title=" + Show.Of(title) + " flag=" + flag + " target=" + Show.Of(target) +
               " targetTransform=" + (targetTransform ? targetTransform.sceneObject.name + "/Transform" : "null") +
               " panelScript=" + (panelScript == null ? "null" : panelScript.id) + " color=" + color + " story=" + (story ? story.text.Trim() : "null") +
               " hidden=" + hidden + " Prop=" + Prop + " shared=" + shared;
    }
}

public class DerivedFields : Fields {
    public string extra;
}

public class Panel {
    public string id = "panel";
    public string Dump() { return "id=" + id; }
}

// A behaviour: constructed once its adaptor carries it, activated on request.
public class Mover : VirelBehaviour {
    public int speed;
    public Mover() { Events.Add("Mover.ctor " + Where()); }
    void Awake() { Events.Add("Mover.Awake speed=" + speed); }
    void OnEnable() { Events.Add("Mover.OnEnable"); }
    void Start() { Events.Add("Mover.Start"); }
    public string Dump() { return "speed=" + speed; }
    public string Where() {
        try { SceneObject o = sceneObject; return ReferenceEquals(o, null) ? "null" : (o ? o.name : "dead"); }
        catch (Exception e) { return e.GetType().Name + ":" + e.Message; }
    }
}

public class QThing : QBehaviour {
    public int hp;
    public string Who() { return _sceneObject ? _sceneObject.name : "none"; }
    public string Dump() { return "hp=" + hp + " who=" + Who(); }
}

public class B {
}

public class Exploding {
    public Exploding() { throw new InvalidOperationException("boom"); }
}

// Script code using the class binding.
public static class ScriptApi {
    public static string Defaults() {
        ClassData d = new ClassData();
        return Show.Of(d.classNamespace) + "|" + Show.Of(d.className) + "|" + d.activeAfter + "|" + d.useConstructor;
    }

    public static string BindOn(SceneObject go) {
        StringBuilder s = new StringBuilder();
        ClassBind cb = ClassBind.Get(go);
        s.Append("before=").Append(cb == null ? "none" : "some");
        cb = ClassBind.Add(go);
        s.Append(" got=").Append(ClassBind.Get(go) == cb);

        ClassData q = new ClassData();
        q.className = "QThing";
        q.activeAfter = true;
        s.Append(" q=").Append(Show.Of(cb.AddClass(q)));

        ClassData plain = new ClassData();
        plain.className = "Fields";
        plain.useConstructor = false;
        s.Append(" plain=").Append(Show.Of(cb.AddClass(plain)));

        ClassData missing = new ClassData();
        missing.classNamespace = "";
        missing.className = "Nowhere";
        s.Append(" missing=").Append(Show.Of(cb.AddClass(missing)));

        cb.Active(q);
        object[] found = Tools.GetHotComponent(go, "HotUpdateScripts.QThing");
        s.Append(" found=").Append(found.Length);
        if (found.Length == 1) s.Append(" who=").Append(((QThing)found[0]).Who());
        s.Append(" inChildren=").Append(Tools.GetHotComponentInChildren(go, "HotUpdateScripts.Fields").Length);
        return s.ToString();
    }

    public static string Convert() {
        return Show.Of(Tools.ConvertSimpleType("12", typeof(int))) + "|" +
               Show.Of(Tools.ConvertSimpleType("", typeof(int))) + "|" +
               Show.Of(Tools.ConvertSimpleType("", typeof(string))) + "|" +
               Show.Of(Tools.ConvertSimpleType("TRUE", typeof(bool))) + "|" +
               Show.Of(Tools.ConvertSimpleType("blue", typeof(Color))) + "|" +
               Show.Of(Tools.ConvertSimpleType(5, typeof(string))) + "|" +
               Show.Of(Tools.ConvertSimpleType("abc", typeof(int)));
    }

    public static void Null() { ClassBind.Add(SceneObject.Create("NullHolder")).AddClass(null); }
}

// The entry point of the hand-over test: the scene's records are bound
// before it runs.
public static class Program {
    public static void RunGame() {
        SceneObject host = SceneObject.Find("Host");
        object[] found = Tools.GetHotComponent(host, "HotUpdateScripts.Fields");
        Log.Print("RunGame sees " + found.Length + " " + (found.Length > 0 ? ((Fields)found[0]).Dump() : ""));
    }
}
}

namespace A {
public class B {
}
}
