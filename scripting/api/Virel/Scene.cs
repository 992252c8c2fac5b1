using System;
using System.Collections.Generic;

namespace Virel {

/// <summary>
/// Component queries of every scope, for host classes (Text, Button, ...) and
/// script behaviours alike; children and parents include the object itself.
/// </summary>
public sealed partial class SceneObject {
    /// <summary>The components of type T on this object (inactive ones included): engine components, or script objects of a script class.</summary>
    public T[] GetComponents<T>() where T : class { return Cast<T>(FindComponents(typeof(T), 0, true)); }
    /// <summary>The first component of type T on this object or its active descendants, depth first; null when none.</summary>
    public T GetComponentInChildren<T>() where T : class { return First<T>(FindComponents(typeof(T), 1, false)); }
    /// <summary>The first component of type T on this object or its descendants (inactive ones too when includeInactive); null when none.</summary>
    public T GetComponentInChildren<T>(bool includeInactive) where T : class {
        return First<T>(FindComponents(typeof(T), 1, includeInactive));
    }
    /// <summary>The components of type T on this object and its active descendants, depth first.</summary>
    public T[] GetComponentsInChildren<T>() where T : class { return Cast<T>(FindComponents(typeof(T), 1, false)); }
    /// <summary>The components of type T on this object and its descendants (inactive ones too when includeInactive).</summary>
    public T[] GetComponentsInChildren<T>(bool includeInactive) where T : class {
        return Cast<T>(FindComponents(typeof(T), 1, includeInactive));
    }
    /// <summary>The first component of type T on this object or its active parents, nearest first; null when none.</summary>
    public T GetComponentInParent<T>() where T : class { return First<T>(FindComponents(typeof(T), 2, false)); }
    /// <summary>The components of type T on this object and its active parents, nearest first.</summary>
    public T[] GetComponentsInParent<T>() where T : class { return Cast<T>(FindComponents(typeof(T), 2, false)); }
    /// <summary>The components of type T on this object and its parents (inactive ones too when includeInactive), nearest first.</summary>
    public T[] GetComponentsInParent<T>(bool includeInactive) where T : class {
        return Cast<T>(FindComponents(typeof(T), 2, includeInactive));
    }

    internal static T[] Cast<T>(object[] found) where T : class {
        T[] r = new T[found.Length];
        for (int i = 0; i < found.Length; ++i) r[i] = (T)found[i];
        return r;
    }
    internal static T First<T>(object[] found) where T : class { return found.Length > 0 ? (T)found[0] : null; }
}

public partial class Component {
    /// <summary>The components of type T on this object (inactive ones included): engine components, or script objects of a script class.</summary>
    public T[] GetComponents<T>() where T : class { return sceneObject.GetComponents<T>(); }
    /// <summary>The first component of type T on this object or its active descendants, depth first; null when none.</summary>
    public T GetComponentInChildren<T>() where T : class { return sceneObject.GetComponentInChildren<T>(); }
    /// <summary>The first component of type T on this object or its descendants (inactive ones too when includeInactive); null when none.</summary>
    public T GetComponentInChildren<T>(bool includeInactive) where T : class { return sceneObject.GetComponentInChildren<T>(includeInactive); }
    /// <summary>The components of type T on this object and its active descendants, depth first.</summary>
    public T[] GetComponentsInChildren<T>() where T : class { return sceneObject.GetComponentsInChildren<T>(); }
    /// <summary>The components of type T on this object and its descendants (inactive ones too when includeInactive).</summary>
    public T[] GetComponentsInChildren<T>(bool includeInactive) where T : class { return sceneObject.GetComponentsInChildren<T>(includeInactive); }
    /// <summary>The first component of type T on this object or its active parents, nearest first; null when none.</summary>
    public T GetComponentInParent<T>() where T : class { return sceneObject.GetComponentInParent<T>(); }
    /// <summary>The components of type T on this object and its active parents, nearest first.</summary>
    public T[] GetComponentsInParent<T>() where T : class { return sceneObject.GetComponentsInParent<T>(); }
}

public sealed partial class Transform {
    /// <summary>The world rotation as Euler angles in degrees (0 to 360).</summary>
    public Vector3 eulerAngles { get { return rotation.eulerAngles; } set { rotation = Quaternion.Euler(value); } }
    /// <summary>The rotation relative to the parent as Euler angles in degrees (0 to 360).</summary>
    public Vector3 localEulerAngles { get { return localRotation.eulerAngles; } set { localRotation = Quaternion.Euler(value); } }
    /// <summary>The object's forward axis (its local z) in world space.</summary>
    public Vector3 forward { get { return rotation * Vector3.forward; } }
    /// <summary>The object's right axis (its local x) in world space.</summary>
    public Vector3 right { get { return rotation * Vector3.right; } }
    /// <summary>The object's up axis (its local y) in world space.</summary>
    public Vector3 up { get { return rotation * Vector3.up; } }

    /// <summary>
    /// Moves by `translation` in world space, or in the object's own axes.
    /// </summary>
    public void Translate(Vector3 translation) { Translate(translation, false); }
    /// <summary>Moves by `translation`, in world space when inWorldSpace, else along the object's own axes.</summary>
    public void Translate(Vector3 translation, bool inWorldSpace) {
        position = position + (inWorldSpace ? translation : rotation * translation);
    }
    /// <summary>Moves by (x, y, z) along the object's own axes.</summary>
    public void Translate(float x, float y, float z) { Translate(new Vector3(x, y, z), false); }
    /// <summary>
    /// Turns by Euler angles (degrees) about the object's own axes, or the world's.
    /// </summary>
    public void Rotate(Vector3 eulers) { Rotate(eulers, false); }
    /// <summary>Turns by Euler angles (degrees), about the world's axes when inWorldSpace, else about the object's own.</summary>
    public void Rotate(Vector3 eulers, bool inWorldSpace) {
        Quaternion q = Quaternion.Euler(eulers);
        rotation = inWorldSpace ? q * rotation : rotation * q;
    }
    /// <summary>Turns by Euler angles (degrees) about the object's own axes.</summary>
    public void Rotate(float x, float y, float z) { Rotate(new Vector3(x, y, z), false); }
    /// <summary>Turns by `angle` degrees about `axis` of the object's own space.</summary>
    public void Rotate(Vector3 axis, float angle) { rotation = rotation * Quaternion.AngleAxis(angle, axis); }
    /// <summary>
    /// Turns the forward axis towards a world point.
    /// </summary>
    public void LookAt(Vector3 worldPosition) { LookAt(worldPosition, Vector3.up); }
    /// <summary>Turns the forward axis towards a world point, with its up axis towards worldUp; nothing for the object's own position.</summary>
    public void LookAt(Vector3 worldPosition, Vector3 worldUp) {
        Vector3 d = worldPosition - position;
        if (d.sqrMagnitude > 1e-12f) rotation = Quaternion.LookRotation(d, worldUp);
    }
    /// <summary>Turns the forward axis towards the target's position; nothing for a null or destroyed target.</summary>
    public void LookAt(Transform target) { if (target) LookAt(target.position); }

    /// <summary>
    /// The children, in order.
    /// </summary>
    public Transform[] children {
        get {
            Transform[] r = new Transform[childCount];
            for (int i = 0; i < r.Length; ++i) r[i] = GetChild(i);
            return r;
        }
    }
}

/// <summary>The platform the game runs on (Application.platform).</summary>
public enum RuntimePlatform {
    /// <summary>Linux (also the development runs).</summary>
    LinuxPlayer = 0,
    /// <summary>Android.</summary>
    Android = 1,
    /// <summary>iOS.</summary>
    IPhonePlayer = 2,
    /// <summary>Windows.</summary>
    WindowsPlayer = 3,
    /// <summary>macOS.</summary>
    OSXPlayer = 4,
}
/// <summary>How the device reaches the network (Application.internetReachability).</summary>
public enum NetworkReachability {
    /// <summary>No network.</summary>
    NotReachable = 0,
    /// <summary>Through the carrier's mobile data network (may cost the player money).</summary>
    ReachableViaCarrierDataNetwork = 1,
    /// <summary>Through a local network (Wi-Fi or cable).</summary>
    ReachableViaLocalAreaNetwork = 2,
}

public static partial class Application {
    /// <summary>The platform the game runs on.</summary>
    public static RuntimePlatform platform { get { return (RuntimePlatform)platformCode; } }
    /// <summary>How the device reaches the network now; check it before large downloads on a carrier's network.</summary>
    public static NetworkReachability internetReachability { get { return (NetworkReachability)internetReachabilityCode; } }
}
}
