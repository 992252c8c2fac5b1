/*
 * Callbacks append "tag.Name" to a journal through Note, so a test can compare a whole sequence of
 * calls as one list. The journal is held by shared pointer: several recorders can be pointed at
 * the same one, with tags to tell them apart. The per-frame callbacks also keep counts, which go
 * on rising when logUpdates turns their entries off.
 */
#pragma once
// A behaviour that records its callbacks into a shared journal.

#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/SceneObject.h"

namespace virel::test {

using Journal = std::vector<std::string>;

class Recorder : public Behaviour {
public:
    std::string TypeName() const override { return "Recorder"; }
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::string tag = "r";
    bool logUpdates = true;
    int updates = 0, fixedUpdates = 0, lateUpdates = 0;

    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void Update() override {
        ++updates;
        if (logUpdates) Note("Update");
    }
    void FixedUpdate() override {
        ++fixedUpdates;
        if (logUpdates) Note("FixedUpdate");
    }
    void LateUpdate() override {
        ++lateUpdates;
        if (logUpdates) Note("LateUpdate");
    }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
    void OnApplicationQuit() override { Note("OnApplicationQuit"); }
    void OnApplicationFocus(bool f) override { Note(f ? "Focus:1" : "Focus:0"); }
    void OnApplicationPause(bool p) override { Note(p ? "Pause:1" : "Pause:0"); }

    // The tag is read at the time of the call, so entries made before a test changes it keep the
    // old one.
    void Note(const std::string& what) { journal->push_back(tag + "." + what); }
};

}  // namespace virel::test
