using Virel;

namespace Quillan.Core {

// A script class that lives on a scene object but drives itself: the
// behaviour adaptor forwards it no engine callbacks. The framework resets it
// for its scene object when the object is cloned.
public class QBehaviour {
    protected SceneObject _sceneObject;
    protected long _instanceID;

    public SceneObject sceneObject { get { return _sceneObject; } }
    public long instanceID { get { return _instanceID; } }

    // Called by the framework (looked up by name) with the new scene object.
    void ResetQBehaviour(SceneObject sceneObject) {
        _sceneObject = sceneObject;
        _instanceID = sceneObject ? sceneObject.GetInstanceID() : 0;
        OnReset();
    }

    protected virtual void OnReset() {}
}
}
