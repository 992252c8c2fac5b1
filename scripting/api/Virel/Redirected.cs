using System;
using System.Runtime.CompilerServices;

// Members the host redirects when script code calls them (adding, finding and
// cloning script components, messages, delayed calls, deserialisation of
// script types). The generic forms are written here: a generic method cannot
// be an internal call, so each is a small body handing typeof(T) to a private
// internal call. Its redirection key is the generic form, e.g.
// "Virel.SceneObject::AddComponent<T>()" or "Virel.Object::Instantiate<T>(T,Virel.Transform)",
// and the call frame carries typeof(T) as argument 0 before the declared
// parameters. The non-generic forms are in bindings.list.

namespace Virel {

/// <summary>Whether SendMessage and its kin require a receiver of the method.</summary>
public enum SendMessageOptions {
    /// <summary>An error is logged when no component has the method.</summary>
    RequireReceiver = 0,
    /// <summary>Nothing is said when no component has the method.</summary>
    DontRequireReceiver = 1,
}

public sealed partial class SceneObject {
    /// <summary>
    /// For a script class: the new script object (its Awake and OnEnable have
    /// run when the object is active), not the component carrying it.
    /// </summary>
    public T AddComponent<T>() where T : Component { return (T)__AddComponentT(this, typeof(T)); }
    /// <summary>
    /// For a script class: the script object of the first matching adaptor component.
    /// </summary>
    public T GetComponent<T>() { return (T)__GetComponentT(this, typeof(T)); }

    [MethodImpl(MethodImplOptions.InternalCall)] static extern object __AddComponentT(SceneObject self, Type type);
    [MethodImpl(MethodImplOptions.InternalCall)] static extern object __GetComponentT(SceneObject self, Type type);
}

public partial class Component {
    /// <summary>The first component of type T on this component's scene object (a script object for a script class); null when none.</summary>
    public T GetComponent<T>() { return (T)__GetComponentT(this, typeof(T)); }

    [MethodImpl(MethodImplOptions.InternalCall)] static extern object __GetComponentT(Component self, Type type);
}

public partial class Object {
    /// <summary>
    /// Cloning through a script object gives the clone's copy of it.
    /// </summary>
    public static T Instantiate<T>(T original) where T : Object {
        return (T)__InstantiateT1(typeof(T), original);
    }
    /// <summary>A clone of `original` under `parent` (null: a root), keeping its world position; the clone's copy of T.</summary>
    public static T Instantiate<T>(T original, Transform parent) where T : Object {
        return (T)__InstantiateT2(typeof(T), original, parent);
    }
    /// <summary>A clone under `parent`; with worldPositionStays false it takes the original's local position under the parent.</summary>
    public static T Instantiate<T>(T original, Transform parent, bool worldPositionStays) where T : Object {
        return (T)__InstantiateT3(typeof(T), original, parent, worldPositionStays);
    }
    /// <summary>A clone at that world position and rotation, as a root.</summary>
    public static T Instantiate<T>(T original, Vector3 position, Quaternion rotation) where T : Object {
        return (T)__InstantiateT4(typeof(T), original, ref position, ref rotation);
    }
    /// <summary>A clone at that world position and rotation, under `parent`.</summary>
    public static T Instantiate<T>(T original, Vector3 position, Quaternion rotation, Transform parent) where T : Object {
        return (T)__InstantiateT5(typeof(T), original, ref position, ref rotation, parent);
    }

    /// <summary>
    /// A prefab (loaded from a bundle) clones to a new object tree in the scene,
    /// whose ClassBind records are bound on it.
    /// </summary>
    public static SceneObject Instantiate(Prefab original) {
        return (SceneObject)__InstantiateT1(typeof(SceneObject), original);
    }
    /// <summary>The prefab's new object tree under `parent`, its ClassBind records bound.</summary>
    public static SceneObject Instantiate(Prefab original, Transform parent) {
        return (SceneObject)__InstantiateT2(typeof(SceneObject), original, parent);
    }
    /// <summary>The prefab's new object tree at that world position and rotation, as a root.</summary>
    public static SceneObject Instantiate(Prefab original, Vector3 position, Quaternion rotation) {
        return (SceneObject)__InstantiateT4(typeof(SceneObject), original, ref position, ref rotation);
    }
    /// <summary>The prefab's new object tree at that world position and rotation, under `parent`.</summary>
    public static SceneObject Instantiate(Prefab original, Vector3 position, Quaternion rotation, Transform parent) {
        return (SceneObject)__InstantiateT5(typeof(SceneObject), original, ref position, ref rotation, parent);
    }

    [MethodImpl(MethodImplOptions.InternalCall)] static extern object __InstantiateT1(Type type, Object original);
    [MethodImpl(MethodImplOptions.InternalCall)] static extern object __InstantiateT2(Type type, Object original, Transform parent);
    [MethodImpl(MethodImplOptions.InternalCall)] static extern object __InstantiateT3(Type type, Object original, Transform parent, bool worldPositionStays);
    [MethodImpl(MethodImplOptions.InternalCall)] static extern object __InstantiateT4(Type type, Object original, ref Vector3 position, ref Quaternion rotation);
    [MethodImpl(MethodImplOptions.InternalCall)] static extern object __InstantiateT5(Type type, Object original, ref Vector3 position, ref Quaternion rotation, Transform parent);
}

}

namespace Quillan.Proto {

/// <summary>Protocol Buffers messages: reads script classes marked with ProtoMember field numbers from their wire form.</summary>
public static partial class Serializer {
    /// <summary>
    /// Script types are accepted as target types.
    /// </summary>
    public static T Deserialize<T>(System.IO.Stream source) { return (T)__DeserializeT(typeof(T), source); }

    [MethodImpl(MethodImplOptions.InternalCall)] static extern object __DeserializeT(Type type, System.IO.Stream source);

    // The host reads a script stream through this.
    static byte[] __ReadAll(System.IO.Stream source) {
        if (source == null) throw new ArgumentNullException("source");
        var m = new System.IO.MemoryStream();
        source.CopyTo(m);
        return m.ToArray();
    }
}

}
