using System;

namespace Quillan.Json {

/// <summary>
/// Script objects to JSON and back; per-type exporters and importers are
/// registered by the host (BindableProperty and the protected values are
/// written as their text).
/// </summary>
public static partial class JsonMapper {
    public static T ToObject<T>(string json) { return (T)ToObject(json, typeof(T)); }
}
}

namespace Quillan.Proto {

[AttributeUsage(AttributeTargets.Class)]
public sealed class ProtoContractAttribute : Attribute {}

/// <summary>
/// The field number of a field in the wire format.
/// </summary>
[AttributeUsage(AttributeTargets.Field | AttributeTargets.Property)]
public sealed class ProtoMemberAttribute : Attribute {
    public int tag;
    public ProtoMemberAttribute(int tag) { this.tag = tag; }
}

// Deserialize(Type, Stream) and Deserialize<T>(Stream): scripting/api/Virel/Redirected.cs.
}
