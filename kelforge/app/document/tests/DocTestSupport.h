/*
 * Lets a test drive a real document without windows and then look at what it asked and announced.
 * DocFixture points the profile at a scratch folder, builds the document and attaches a
 * RecordingView; its helpers fill placement records and pass them to the document. The document's
 * questions go to ScriptedUi, which answers from fields a test sets beforehand, and its hints go
 * to the view, which turns each into a Received. Tests can compare those with values built by ids,
 * tracks and bare.
 */
#pragma once
// A document over the suite's makers with a scripted UI, its own profile folder and views
// that record every hint with a copy of its payload.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "kelforge/KelLayout.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TempEnv.h"

namespace kel::forge::doc::test {

// Answers questions with `answer`, save prompts with `saveName`; records the rest.
class ScriptedUi : public DocumentUi {
public:
    struct Box {
        std::uint32_t id;
        std::string text;
        MessageIcon icon;
    };
    MessageResult messageBox(std::uint32_t id, const std::string& text, MessageIcon icon,
                             MessageButtons buttons) override {
        // The callback runs before the box is recorded, so it sees boxes without the one now
        // showing.
        if (onBox) onBox();
        boxes.push_back({id, text, icon});
        // Cancel is never given: answer decides between Yes and No, and any other box gets Ok.
        if (buttons == MessageButtons::YesNo || buttons == MessageButtons::YesNoCancel)
            return answer ? MessageResult::Yes : MessageResult::No;
        return MessageResult::Ok;
    }
    // An unset saveName is returned as no name; the proposal is kept so that a test can compare
    // it.
    std::optional<std::string> promptSaveName(SavePrompt prompt, const std::string& proposal) override {
        prompts.push_back(prompt);
        proposals.push_back(proposal);
        return saveName;
    }
    std::optional<std::string> promptOpenName(std::uint32_t titleId, const std::string& filter) override {
        openPrompts.push_back({titleId, filter});
        return openName;
    }
    std::optional<std::string> promptText() override { return text; }
    // Generates the layout's whole Kel file to learn its size, so each estimate is a full
    // generation.
    void estimateSize(KelLayout& layout) override {
        Bytes bytes;
        layout.generateKelFile(bytes);
        estimates.push_back(bytes.size());
    }
    void setWaitCursor(bool on) override { waitCursorChanges.push_back(on); }
    void appendLog(std::uint32_t, const std::string& text) override { logLines.push_back(text); }
    void clearLog() override { logLines.clear(); }
    void addToRecentFiles(const std::string& path) override { recentFiles.push_back(path); }

    bool answer = false;
    std::function<void()> onBox;  // called as each box shows
    std::optional<std::string> saveName;
    std::optional<std::string> openName;
    std::optional<std::string> text;
    std::vector<std::pair<std::uint32_t, std::string>> openPrompts;
    std::vector<std::size_t> estimates;
    std::vector<Box> boxes;
    std::vector<SavePrompt> prompts;
    std::vector<std::string> proposals;
    std::vector<bool> waitCursorChanges;
    std::vector<std::string> logLines;
    std::vector<std::string> recentFiles;
};

// One received hint with its payload copied out of the borrowed lists.
struct Received {
    HintCode code = HintCode::HINT_NONE;
    std::vector<std::uint32_t> ids;        // codes 1-5; code 6: the selected resource's id
    std::vector<std::int32_t> trackTypes;  // codes 7 and 8: type and channel, in pairs
    int selectFlag = -1;                   // codes 1-5

    // Equality covers all four fields, so an expected value must leave the unused ones at their
    // defaults: empty lists and a flag of -1.
    friend bool operator==(const Received&, const Received&) = default;
    // gtest prints a mismatch through this; the words before the lists tell them apart, as in "{1
    // ids 2 3 tracks select 0}".
    friend std::ostream& operator<<(std::ostream& os, const Received& r) {
        os << "{" << static_cast<int>(r.code) << " ids";
        for (auto id : r.ids) os << " " << id;
        os << " tracks";
        for (auto t : r.trackTypes) os << " " << t;
        return os << " select " << r.selectFlag << "}";
    }
};

// The flag defaults to 0, not -1, because a media update carries a flag of its own.
inline Received ids(HintCode code, std::vector<std::uint32_t> list, int selectFlag = 0) {
    return {code, std::move(list), {}, selectFlag};
}
inline Received tracks(HintCode code, std::vector<std::int32_t> typeChannelPairs) {
    return {code, {}, std::move(typeChannelPairs), -1};
}
inline Received bare(HintCode code) {
    return {code, {}, {}, -1};
}

class RecordingView : public View {
public:
    void onUpdate(View* sender, HintCode code, KelHint* hint) override {
        senders.push_back(sender);
        Received r;
        r.code = code;
        // The branches go by the hint's dynamic type, not by the code; a null hint or one of
        // another type is recorded with its code alone.
        if (const auto* update = dynamic_cast<const KelHintMediaUpdate*>(hint)) {
            r.ids = *update->ids;
            r.selectFlag = update->selectFlag;
            // Every id a view is told about must be there to be looked up, but for the
            // deleted and the taken-off ones.
            if (code != HintCode::HINT_RESOURCES_DELETED && code != HintCode::HINT_PLACEMENTS_REMOVED) {
                for (auto id : r.ids) EXPECT_EQ(update->resources->count(id), 1u) << r;
            }
        } else if (const auto* types = dynamic_cast<const KelHintMediaType*>(hint)) {
            for (const auto& key : *types->types) {
                r.trackTypes.push_back(key.type);
                r.trackTypes.push_back(key.channel);
            }
        } else if (const auto* info = dynamic_cast<const KelHintMediaInfo*>(hint)) {
            r.ids = {info->getMedia()->id};
        } else if (auto* timeline = dynamic_cast<KelHintTimelineInfo*>(hint); timeline && timeline->query) {
            // A timeline query is answered by writing into the hint, so the sender can read the
            // view's origin and zoom from it afterwards.
            timeline->origin = origin;
            timeline->zoom = zoom;
        }
        received.push_back(r);
    }
    std::vector<Received> received;
    std::vector<View*> senders;
    double origin = 1500;
    double zoom = 0.25;
};

inline Bytes textBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A format 0 song: one tempo, one note of 480 ticks.
inline Bytes smallSong() {
    return {'M',  'T', 'h',  'd',  0,    0,    0,    6,    0,    0,    0,    1,    0x01, 0xE0,
            'M',  'T', 'r',  'k',  0,    0,    0,    20,   0,    0xFF, 0x51, 0x03, 0x07, 0xA1,
            0x20, 0,   0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x40, 0,    0xFF, 0x2F, 0x00};
}

struct DocFixture {
    // The variable is set while the members initialise, before the body builds SettingsProfile,
    // since defaultPath reads it from the environment.
    DocFixture() : config("forgedoc"), env("XDG_CONFIG_HOME", config.path().string()) {
        doc = std::make_unique<KelMixerDoc>(ui, SettingsProfile(), registry);
        doc->addView(view);
    }

    std::uint32_t insertText(const std::string& text = "hi") {
        KelPlacementRecord record;
        record.flags = KelPlacementRecord::kTypeSet | KelPlacementRecord::kDataSet;
        record.type = static_cast<int>(KelLayoutType::Text);
        record.data = textBytes(text);
        std::vector<std::uint32_t> newIds;
        doc->addResources(record, newIds);
        EXPECT_EQ(newIds.size(), 1u);
        // 0 stands for a failed insert; the EXPECT above has already marked the test as failed.
        return newIds.empty() ? 0 : newIds.front();
    }
    // Unlike insertText, this leaves the type unset, so only the data can tell what the resource
    // is.
    std::uint32_t insertSong() {
        KelPlacementRecord record;
        record.flags = KelPlacementRecord::kDataSet;
        record.data = smallSong();
        std::vector<std::uint32_t> newIds;
        doc->addResources(record, newIds);
        EXPECT_EQ(newIds.size(), 1u);
        return newIds.empty() ? 0 : newIds.front();
    }
    static KelPlacementRecord at(std::uint32_t id, std::uint32_t start, std::uint32_t length) {
        KelPlacementRecord record;
        // The flags say which fields of the record count; the channel is left out, and a caller
        // wanting one adds kChannelSet as well.
        record.flags =
            KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kLengthSet;
        record.id = id;
        record.start = start;
        record.length = length;
        return record;
    }
    bool place(std::uint32_t id, std::uint32_t start) {
        // The length comes from the pool entry, so the placement spans the whole resource.
        return doc->placeResources({at(id, start, doc->layout().findPoolEntry(id).length)}, 0);
    }
    bool move(std::uint32_t id, std::uint32_t start) {
        return doc->moveResources({at(id, start, doc->layout().findPoolEntry(id).length)});
    }
    // The ids the view holds on the timeline, from the hints it received.
    std::vector<std::uint32_t> placedByHints() const {
        // Replays the hints in order: 1 and 2 added, then 1 removed, gives {2}. It never asks the
        // document, so comparing the result with the layout shows a change that was not announced.
        std::vector<std::uint32_t> placed;
        for (const auto& r : view.received) {
            if (r.code == HintCode::HINT_PLACEMENTS_ADDED)
                for (auto id : r.ids)
                    if (std::find(placed.begin(), placed.end(), id) == placed.end()) placed.push_back(id);
            if (r.code == HintCode::HINT_PLACEMENTS_REMOVED || r.code == HintCode::HINT_RESOURCES_DELETED)
                for (auto id : r.ids)
                    placed.erase(std::remove(placed.begin(), placed.end(), id), placed.end());
        }
        std::sort(placed.begin(), placed.end());
        return placed;
    }

    // Must be declared ahead of env, whose initialiser takes the folder's path.
    kel::testsupport::ScratchDir config;
    kel::testsupport::ScopedEnv env;
    // The simulator's file goes to a folder of the test's own.
    kel::testsupport::TempFolder tmp{"forgedoc-tmp"};
    ScriptedUi ui;
    KelMakerRegistry registry{registerResourceMakers};
    RecordingView view;
    // Declared last, so it is destroyed first, while the ui, registry and view it was given still
    // exist.
    std::unique_ptr<KelMixerDoc> doc;
};

}  // namespace kel::forge::doc::test
