/*
 * Builds filled sample objects for tests that store data and read it back. Because the values
 * differ from the defaults, a field lost in writing, reading or cloning shows up as a difference.
 * Every call makes new objects and hands their ownership to the caller, so a test may change them
 * without affecting another.
 */
#pragma once
// One data object of every class but MIDI, with values off their defaults.

#include <memory>
#include <vector>

#include "MorphWriter.h"
#include "StoredBytes.h"
#include "kelforge/KelDataAnimation.h"
#include "kelforge/KelDataAnimationFrame.h"
#include "kelforge/KelDataAudio.h"
#include "kelforge/KelDataLED.h"
#include "kelforge/KelDataLoop.h"
#include "kelforge/KelDataPicture.h"
#include "kelforge/KelDataText.h"
#include "kelforge/KelDataVibrate.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelforge/KelDataWipe.h"
#include "kelmodel/KelEventNote.h"
#include "testsupport/DlsWriter.h"

namespace kel::forge::test {

// One object of every class but MIDI (tested with its song), in its current form.
inline std::vector<std::unique_ptr<KelData>> everyKind() {
    std::vector<std::unique_ptr<KelData>> all;
    auto led = std::make_unique<KelDataLED>();
    led->color = 12;
    all.push_back(std::move(led));
    auto vib = std::make_unique<KelDataVibrate>();
    vib->pattern = 3;
    all.push_back(std::move(vib));
    auto wipe = std::make_unique<KelDataWipe>();
    wipe->byteCount = 900;
    all.push_back(std::move(wipe));
    auto loop = std::make_unique<KelDataLoop>();
    loop->count = 4;
    // The count and the infinite flag are set together, so both fields have a value to lose.
    loop->infinite = true;
    all.push_back(std::move(loop));
    auto text = std::make_unique<KelDataText>();
    text->text = "line";
    text->hAlign = 2;
    text->vAlign = 1;
    text->clearAtEnd = true;
    all.push_back(std::move(text));
    auto picture = std::make_unique<KelDataPicture>();
    picture->setEncoded(pngHead(16, 8), KelDataPicture::kFormatPng);
    picture->majorVersion = 5;
    picture->minorVersion = 20;
    picture->firstEncodingSaved = true;
    picture->firstFormat = 3;
    // The flag, format and bytes of the first encoding are separate fields, so each is given a
    // value.
    picture->firstEncoding = {0xFF, 0xD8};
    all.push_back(std::move(picture));
    auto animation = std::make_unique<KelDataAnimation>();
    animation->kind = 1;
    // Read back, a morph animation's frame times are the ones its stream gives.
    animation->storedData = test::writeMorph(test::walkingSquare(3, 100));
    // Three frames 100 apart give 0, 100 and 200. Other times would be replaced on reading, and
    // the bytes written afterwards would differ.
    animation->frameTimes = {0, 100, 200};
    animation->majorVersion = 5;
    all.push_back(std::move(animation));
    auto frame = std::make_unique<KelDataAnimationFrame>();
    frame->number = 2;
    frame->hAlign = 4;
    // A negative offset also shows whether the sign survives storing.
    frame->hOffset = -3;
    all.push_back(std::move(frame));
    auto audio = std::make_unique<KelDataAudio>();
    audio->volume = 50;
    audio->balance = 32;
    audio->format = 6;
    audio->rate = 16000;
    audio->blockAlign = 256;
    audio->encoded = Bytes(300, 0x5A);
    all.push_back(std::move(audio));
    return all;
}

// A short song with one DLS bank.
inline std::unique_ptr<KelData> midiSong() {
    auto song = std::make_unique<KelDataVorsyn>();
    auto note = std::make_unique<kel::model::KelEventNote>(kel::model::KelNoteForm::FourBytes);
    note->setKey(10);
    note->setVelocity(40);
    note->setGate(20);
    // The pointer is empty after the move, so the note has to be filled before this line. The new
    // song must already have a track 0.
    song->tracks[0].push_back(std::move(note));
    song->beatsPerMeasure = 4;
    auto bank = std::make_unique<KelDlsEntry>();
    bank->name = "bank";
    // The entry gets a whole DLS image built in memory, so no bank file is needed on disk.
    bank->loadedData =
        kel::testsupport::writeDlsBank(kel::testsupport::bankOf(kel::testsupport::sineWave(64, 2), 9));
    song->dlsEntries.push_back(std::move(bank));
    return song;
}

}  // namespace kel::forge::test
