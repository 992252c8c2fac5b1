// The script class the binding benchmark binds a thousand times.
using Virel;

namespace HotUpdateScripts {

public class Unit : VirelBehaviour {
    public string title;
    public int level;
    public float speed;
    public SceneObject home;
    public static int awakes;

    void Awake() { awakes++; }
}
}
