#pragma once
// Resource bundles: the engine's own container of named, typed assets
// (docs/bundle-format.md). A bundle is opened from a file path at a byte
// offset, so a bundle stored inside a larger file opens in place; its index
// is read at open, each payload when its asset is loaded.
//
//   auto bundle = virel::AssetBundle::LoadFromFile(path, 0, offset);
//   auto text = bundle->LoadAsset<virel::TextAsset>("readme.txt");
//   bundle->Unload(true);
//
// Opening and loading fail with one engine error line naming the file (and
// the asset) and a null result; nothing is thrown. The asynchronous forms do
// the file work on the engine's I/O thread and complete on the main thread
// in AssetBundle::Pump(), which the runtime calls once per frame.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/Object.h"
#include "engine/Scene.h"
#include "engine/bundle/BundleFormat.h"

namespace virel {

// Text resource: the payload's bytes, and the same bytes as UTF-8 text.
class TextAsset : public Object {
public:
    TextAsset(std::string name, std::vector<std::uint8_t> bytes);
    std::string TypeName() const override { return "TextAsset"; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::string_view text() const {
        return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
    }
private:
    std::vector<std::uint8_t> bytes_;
};

// Raw bytes.
class BinaryAsset : public Object {
public:
    BinaryAsset(std::string name, std::vector<std::uint8_t> bytes);
    std::string TypeName() const override { return "BinaryAsset"; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
private:
    std::vector<std::uint8_t> bytes_;
};

// A scene stored in a bundle: its JSON text, for SceneManager::LoadSceneFromText.
class SceneAsset : public Object {
public:
    SceneAsset(std::string name, std::string sceneName, std::string json);
    std::string TypeName() const override { return "SceneAsset"; }
    // The asset name's file name without extension ("Levels/Game.scene" -> "Game").
    const std::string& sceneName() const { return sceneName_; }
    const std::string& json() const { return json_; }
private:
    std::string sceneName_;
    std::string json_;
};

class Texture2D : public Object {
public:
    Texture2D(std::string name, TextureInfo info, std::vector<std::uint8_t> pixels);
    std::string TypeName() const override { return "Texture2D"; }
    std::uint32_t width() const { return info_.width; }
    std::uint32_t height() const { return info_.height; }
    TextureFormat format() const { return info_.format; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
private:
    TextureInfo info_;
    std::vector<std::uint8_t> pixels_;
};

class AudioClip : public Object {
public:
    AudioClip(std::string name, AudioInfo info, std::vector<std::uint8_t> samples);
    std::string TypeName() const override { return "AudioClip"; }
    std::uint32_t frequency() const { return info_.sampleRate; }
    std::uint16_t channels() const { return info_.channels; }
    AudioFormat format() const { return info_.format; }
    std::uint64_t samples() const { return info_.frames; }  // per channel
    float length() const;                                     // seconds
    // Interleaved samples in `format`.
    const std::vector<std::uint8_t>& data() const { return samples_; }
private:
    AudioInfo info_;
    std::vector<std::uint8_t> samples_;
};

// A plain serialised object: a JSON object whose "$class" member names its
// class (the asset manager's manifest is one). The JSON stays as text so this
// header does not pull in a JSON library; parse it where it is used.
class SerializedObject : public Object {
public:
    SerializedObject(std::string name, std::string className, std::string json);
    std::string TypeName() const override { return "SerializedObject"; }
    const std::string& className() const { return className_; }
    const std::string& json() const { return json_; }
private:
    std::string className_;
    std::string json_;
};

class AssetBundle;

// Opening a bundle over frames.
class AssetBundleCreateRequest : public AsyncOperation {
public:
    // The opened bundle once done; null when the open failed.
    const Ref<AssetBundle>& assetBundle() const { return bundle_; }
    const std::string& error() const { return error_; }
private:
    friend class AssetBundle;
    friend struct BundleJobs;
    Ref<AssetBundle> bundle_;
    std::string error_;
};

// Loading one asset over frames.
class AssetBundleRequest : public AsyncOperation {
public:
    // The loaded asset once done; null when it could not be loaded.
    const Ref<Object>& asset() const { return asset_; }
    const std::string& error() const { return error_; }
private:
    friend class AssetBundle;
    friend struct BundleJobs;
    Ref<Object> asset_;
    std::string error_;
};

class AssetBundle : public Object {
public:
    ~AssetBundle() override;
    std::string TypeName() const override { return "AssetBundle"; }

    // Opens the bundle that starts `offset` bytes into the file at `path`.
    // `crc`, when not 0, is the CRC-32 the bundle's bytes must have.
    // Null on failure, with one engine error line naming the file.
    static Ref<AssetBundle> LoadFromFile(const std::string& path, std::uint32_t crc = 0,
                                         std::uint64_t offset = 0);
    // The same, handing the failure text back instead of logging it.
    static Ref<AssetBundle> Open(const std::string& path, std::uint64_t offset, std::string* error,
                                 std::uint32_t crc = 0);
    // Opens over frames; never null (a failure is reported by the operation).
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(const std::string& path,
                                                                       std::uint32_t crc = 0,
                                                                       std::uint64_t offset = 0);
    // A bundle held in memory (a downloaded body). `label` names it in errors.
    static Ref<AssetBundle> LoadFromMemory(std::vector<std::uint8_t> bytes, std::string label,
                                           std::string* error = nullptr);

    // Every asset name, in index order.
    std::vector<std::string> GetAllAssetNames() const;
    // Names of the scene assets.
    std::vector<std::string> GetAllScenePaths() const;
    bool Contains(std::string_view name) const;
    // Finds an entry by its full name, or else by its file name, or else by
    // its file name without extension (each ignoring letter case).
    // Both look names up in hash tables built on first use, so a lookup
    // costs the same in a bundle of ten assets as in one of ten thousand.
    const BundleEntry* FindEntry(std::string_view name) const;
    // Only the entry of exactly this name, or null.
    const BundleEntry* FindExact(std::string_view name) const;

    // Loads the asset `name` as `type`. Any gives the stored type; Text and
    // Bytes accept each other's payloads. Null (with an engine error line)
    // when there is no such asset, the type does not match, or the payload is
    // bad. A second load of the same asset gives the same object while it lives.
    Ref<Object> LoadAsset(std::string_view name, AssetType type = AssetType::Any);
    template <class T>
    Ref<T> LoadAsset(std::string_view name) {
        return std::dynamic_pointer_cast<T>(LoadAsset(name, AssetTypeOf<T>()));
    }
    // Never null; the operation's asset() is the result.
    std::shared_ptr<AssetBundleRequest> LoadAssetAsync(std::string_view name,
                                                       AssetType type = AssetType::Any);
    // The same for an entry already found (FindEntry, FindExact) in this bundle.
    Ref<Object> LoadAsset(const BundleEntry& entry, AssetType type);
    std::shared_ptr<AssetBundleRequest> LoadAssetAsync(const BundleEntry& entry, AssetType type);
    // The stored payload bytes of one asset; empty + `error` on failure.
    std::vector<std::uint8_t> ReadPayload(const BundleEntry& entry, std::string* error) const;
    // The same in pieces of at most 1 MiB handed to `sink`, so an asset of
    // any size needs one piece of memory; false + `error` on a read failure,
    // false alone when `sink` answers false (it stops the read).
    bool ReadPayloadInPieces(const BundleEntry& entry, const std::function<bool(const std::uint8_t*, std::size_t)>& sink,
                             std::string* error) const;

    // Closes the bundle. With `unloadAllLoadedObjects`, every object loaded
    // from it is destroyed as well; otherwise they stay usable (each holds
    // its own bytes). A bundle that nobody holds any more is closed too, and
    // a runtime reset unloads every bundle.
    void Unload(bool unloadAllLoadedObjects);
    bool isLoaded() const { return loaded_; }

    // The file (or memory label) it was opened from, and where it lies there.
    const std::string& path() const { return path_; }
    std::uint64_t offset() const { return offset_; }
    std::uint64_t size() const { return index_.totalSize; }
    const BundleIndex& index() const { return index_; }

    static std::vector<Ref<AssetBundle>> GetAllLoadedAssetBundles();
    // The scene asset named `sceneName` (file name without extension) in any
    // loaded bundle, or null.
    static Ref<SceneAsset> FindScene(std::string_view sceneName);

    // Completes the asynchronous operations on the main thread; the runtime
    // calls it once per frame. Tests without a frame loop call it themselves.
    static void Pump();
    // Pumps until every asynchronous operation has completed or
    // `timeoutSeconds` pass; answers whether none is left.
    static bool PumpUntilIdle(double timeoutSeconds);

    template <class T>
    static AssetType AssetTypeOf();

    struct Source;  // where the bytes come from (file or memory)
    struct Lookup;  // the entries by name, built with the index (else on first use)

    AssetBundle(std::string path, std::uint64_t offset, BundleIndex index,
                std::shared_ptr<Source> source, std::shared_ptr<const Lookup> lookup = nullptr);

private:
    Ref<Object> LoadEntry(const BundleEntry* entry, std::string_view name, AssetType type);
    std::shared_ptr<AssetBundleRequest> LoadEntryAsync(const BundleEntry* entry, std::string_view name, AssetType type);
    Ref<Object> Decode(const BundleEntry& entry, AssetType type, std::vector<std::uint8_t> payload,
                       std::string* error);
    Ref<Object> Remember(const BundleEntry& entry, AssetType type, Ref<Object> obj);
    Ref<Object> Cached(const BundleEntry& entry, AssetType type) const;
    std::uint64_t CacheKey(const BundleEntry& entry, AssetType type) const;
    friend struct BundleJobs;

    std::string path_;
    std::uint64_t offset_ = 0;
    BundleIndex index_;
    std::shared_ptr<Source> source_;
    bool loaded_ = true;
    // Objects loaded from the bundle, for Unload(true) and repeated loads.
    std::vector<std::weak_ptr<Object>> loadedObjects_;
    std::unordered_map<std::uint64_t, std::weak_ptr<Object>> cache_;
    const Lookup& lookup() const;
    mutable std::shared_ptr<const Lookup> lookup_;
};

template <> inline AssetType AssetBundle::AssetTypeOf<Object>() { return AssetType::Any; }
template <> inline AssetType AssetBundle::AssetTypeOf<TextAsset>() { return AssetType::Text; }
template <> inline AssetType AssetBundle::AssetTypeOf<BinaryAsset>() { return AssetType::Bytes; }
template <> inline AssetType AssetBundle::AssetTypeOf<SceneAsset>() { return AssetType::Scene; }
template <> inline AssetType AssetBundle::AssetTypeOf<Prefab>() { return AssetType::Prefab; }
template <> inline AssetType AssetBundle::AssetTypeOf<Texture2D>() { return AssetType::Texture; }
template <> inline AssetType AssetBundle::AssetTypeOf<AudioClip>() { return AssetType::AudioClip; }
template <> inline AssetType AssetBundle::AssetTypeOf<SerializedObject>() { return AssetType::Object; }

}  // namespace virel
