using System;

namespace Quillan.Json {

/// <summary>
/// Script objects to JSON and back; per-type exporters and importers are
/// registered by the host (BindableProperty and the protected values are
/// written as their text).
/// </summary>
public static partial class JsonMapper {
    /// <summary>A new T filled from the JSON text; malformed JSON raises an exception.</summary>
    public static T ToObject<T>(string json) { return (T)ToObject(json, typeof(T)); }
}
}

namespace Quillan.Proto {

/// <summary>Marks a script class as a Protocol Buffers message (its fields carry ProtoMember).</summary>
[AttributeUsage(AttributeTargets.Class)]
public sealed class ProtoContractAttribute : Attribute {
    /// <summary>Marks the class.</summary>
    public ProtoContractAttribute() {}
}

/// <summary>
/// The field number of a field in the wire format.
/// </summary>
[AttributeUsage(AttributeTargets.Field | AttributeTargets.Property)]
public sealed class ProtoMemberAttribute : Attribute {
    /// <summary>The field number in the wire format.</summary>
    public int tag;
    /// <summary>Marks the field or property as the message's field `tag` (1 or more).</summary>
    public ProtoMemberAttribute(int tag) { this.tag = tag; }
}

// Deserialize(Type, Stream) and Deserialize<T>(Stream): scripting/api/Virel/Redirected.cs.
}
