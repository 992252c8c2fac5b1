using System;
using System.Collections.Generic;

namespace Virel {

/// <summary>
/// Component queries of every scope, for host classes (Text, Button, ...) and
/// script behaviours alike; children and parents include the object itself.
/// </summary>
public sealed partial class SceneObject {
    public T[] GetComponents<T>() where T : class { return Cast<T>(FindComponents(typeof(T), 0, true)); }
    public T GetComponentInChildren<T>() where T : class { return First<T>(FindComponents(typeof(T), 1, false)); }
    public T GetComponentInChildren<T>(bool includeInactive) where T : class {
        return First<T>(FindComponents(typeof(T), 1, includeInactive));
    }
    public T[] GetComponentsInChildren<T>() where T : class { return Cast<T>(FindComponents(typeof(T), 1, false)); }
    public T[] GetComponentsInChildren<T>(bool includeInactive) where T : class {
        return Cast<T>(FindComponents(typeof(T), 1, includeInactive));
    }
    public T GetComponentInParent<T>() where T : class { return First<T>(FindComponents(typeof(T), 2, false)); }
    public T[] GetComponentsInParent<T>() where T : class { return Cast<T>(FindComponents(typeof(T), 2, false)); }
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
    public T[] GetComponents<T>() where T : class { return sceneObject.GetComponents<T>(); }
    public T GetComponentInChildren<T>() where T : class { return sceneObject.GetComponentInChildren<T>(); }
    public T GetComponentInChildren<T>(bool includeInactive) where T : class { return sceneObject.GetComponentInChildren<T>(includeInactive); }
    public T[] GetComponentsInChildren<T>() where T : class { return sceneObject.GetComponentsInChildren<T>(); }
    public T[] GetComponentsInChildren<T>(bool includeInactive) where T : class { return sceneObject.GetComponentsInChildren<T>(includeInactive); }
    public T GetComponentInParent<T>() where T : class { return sceneObject.GetComponentInParent<T>(); }
    public T[] GetComponentsInParent<T>() where T : class { return sceneObject.GetComponentsInParent<T>(); }
}

public sealed partial class Transform {
    public Vector3 eulerAngles { get { return rotation.eulerAngles; } set { rotation = Quaternion.Euler(value); } }
    public Vector3 localEulerAngles { get { return localRotation.eulerAngles; } set { localRotation = Quaternion.Euler(value); } }
    public Vector3 forward { get { return rotation * Vector3.forward; } }
    public Vector3 right { get { return rotation * Vector3.right; } }
    public Vector3 up { get { return rotation * Vector3.up; } }

    /// <summary>
    /// Moves by `translation` in world space, or in the object's own axes.
    /// </summary>
    public void Translate(Vector3 translation) { Translate(translation, false); }
    public void Translate(Vector3 translation, bool inWorldSpace) {
        position = position + (inWorldSpace ? translation : rotation * translation);
    }
    public void Translate(float x, float y, float z) { Translate(new Vector3(x, y, z), false); }
    /// <summary>
    /// Turns by Euler angles (degrees) about the object's own axes, or the world's.
    /// </summary>
    public void Rotate(Vector3 eulers) { Rotate(eulers, false); }
    public void Rotate(Vector3 eulers, bool inWorldSpace) {
        Quaternion q = Quaternion.Euler(eulers);
        rotation = inWorldSpace ? q * rotation : rotation * q;
    }
    public void Rotate(float x, float y, float z) { Rotate(new Vector3(x, y, z), false); }
    public void Rotate(Vector3 axis, float angle) { rotation = rotation * Quaternion.AngleAxis(angle, axis); }
    /// <summary>
    /// Turns the forward axis towards a world point.
    /// </summary>
    public void LookAt(Vector3 worldPosition) { LookAt(worldPosition, Vector3.up); }
    public void LookAt(Vector3 worldPosition, Vector3 worldUp) {
        Vector3 d = worldPosition - position;
        if (d.sqrMagnitude > 1e-12f) rotation = Quaternion.LookRotation(d, worldUp);
    }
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

public enum RuntimePlatform { LinuxPlayer = 0, Android = 1, IPhonePlayer = 2, WindowsPlayer = 3, OSXPlayer = 4 }
public enum NetworkReachability { NotReachable = 0, ReachableViaCarrierDataNetwork = 1, ReachableViaLocalAreaNetwork = 2 }

public static partial class Application {
    public static RuntimePlatform platform { get { return (RuntimePlatform)platformCode; } }
    public static NetworkReachability internetReachability { get { return (NetworkReachability)internetReachabilityCode; } }
}
}
