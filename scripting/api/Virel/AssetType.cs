// The kinds of asset a bundle stores, as pravel.Assets.LoadAsset takes them.
// Any takes whatever is stored; Text and Bytes also read any asset's stored
// bytes; any other kind must be the stored one, or the request fails.
namespace Virel {

public enum AssetType { Any = 0, Text = 1, Bytes = 2, Scene = 3, Prefab = 4, Texture = 5, AudioClip = 6, Object = 7 }

}
