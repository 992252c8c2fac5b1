namespace pravel {

/// <summary>
/// The kinds of asset a load asks for (the type argument of Assets.LoadAsset
/// and LoadAssetAsync: AssetType.Prefab, or its number). The
/// numbers are the engine's own.
/// </summary>
public enum AssetType {
    /// <summary>Whatever the entry holds.</summary>
    Any = 0,
    /// <summary>A text resource (TextAsset: its bytes and UTF-8 text).</summary>
    Text = 1,
    /// <summary>Raw bytes.</summary>
    Bytes = 2,
    /// <summary>A scene file.</summary>
    Scene = 3,
    /// <summary>A prefab file (Prefab, for Object.Instantiate).</summary>
    Prefab = 4,
    /// <summary>A texture.</summary>
    Texture = 5,
    /// <summary>An audio clip.</summary>
    AudioClip = 6,
    /// <summary>A serialised object.</summary>
    Object = 7,
}
}
