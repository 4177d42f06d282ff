#pragma once
// The document's operations for callers outside the views. Every operation catches the
// standard exceptions raised inside it, shows their text in an error box and returns its
// failure value; what changed before the exception stays.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kel::forge::doc {

// A request about one pool entry; the flags say which fields are given.
struct KelResourceDescriptor {
    static constexpr std::uint32_t kNameGiven = 0x001;
    static constexpr std::uint32_t kTypeGiven = 0x002;
    static constexpr std::uint32_t kStartGiven = 0x008;  // placeResource only
    static constexpr std::uint32_t kEndGiven = 0x010;
    static constexpr std::uint32_t kDurationGiven = 0x020;
    static constexpr std::uint32_t kDataGiven = 0x080;
    static constexpr std::uint32_t kIdGiven = 0x100;

    std::uint32_t flags = 0;
    std::uint32_t id = 0;
    std::int32_t type = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t duration = 0;
    std::span<const std::uint8_t> data;
    std::string name;
};

// What getPoolEntry and insertResource give back; id 0 when there is no entry.
struct KelPoolEntryRecord {
    std::uint32_t id = 0;
    std::string name;
    std::int32_t type = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t duration = 0;
    std::uint32_t lead = 0;
    std::uint8_t placed = 0;
};

class IKelMixerDoc {
public:
    virtual ~IKelMixerDoc() = default;

    virtual KelPoolEntryRecord getPoolEntry(std::uint32_t id) = 0;  // 1
    virtual bool saveDocument(const std::string& path) = 0;         // 2
    virtual bool openDocument(const std::string& path) = 0;         // 3
    // With length 0: the byte count of the Kel file into length. Otherwise the bytes into
    // buffer when length holds them; when it does not, nothing is copied, length receives
    // the count needed and the result is false.
    virtual bool getKelFile(std::uint8_t* buffer, std::size_t& length) = 0;         // 4
    virtual bool importKelBytes(std::span<const std::uint8_t> bytes) = 0;           // 5
    virtual KelPoolEntryRecord insertResource(const KelResourceDescriptor& d) = 0;  // 6
    virtual bool removeFromPool(std::uint32_t id) = 0;                              // 7
    virtual bool removeFromLayout(std::uint32_t id) = 0;                            // 8
    virtual bool placeResource(const KelResourceDescriptor& d) = 0;                 // 9
    virtual bool deleteContents() = 0;                                              // 10
    virtual bool setFormatVersion(int major, int minor) = 0;                        // 11
    virtual void getFormatVersion(int& major, int& minor) = 0;                      // 12
    virtual bool setAudioFormat(int format) = 0;                                    // 13
    virtual int getAudioFormat() = 0;                                               // 14
    virtual bool setAudioRateIndex(int index) = 0;                                  // 15
    virtual int getAudioRateIndex() = 0;                                            // 16
    virtual void addToRecentFiles(const std::string& path) = 0;                     // 17
    virtual bool saveSettingsAsDefault() = 0;                                       // 18
    virtual int getCharacterSet() = 0;                                              // 19
    virtual std::string getTitle() = 0;                                             // 20
    virtual bool isPixelUnits() = 0;                                                // 21
    virtual std::string getAuthor() = 0;                                            // 22
    virtual int getCopyrightType() = 0;                                             // 23
    virtual std::string getCopyright() = 0;                                         // 24
    // Each output is parsed from its date text; an empty text leaves it unchanged.
    virtual void getCreationDate(int& year, int& month, int& day) = 0;  // 25
    virtual std::size_t getKelFileSize() = 0;                           // 26
    virtual void getSimulatorSize(int& width, int& height) = 0;         // 27
    virtual bool setCharacterSet(int value) = 0;                        // 28
    virtual bool setTitle(const char* text) = 0;                        // 29
    virtual bool setImageOffsetUnits(int value) = 0;                    // 30
    virtual bool setAuthor(const char* text) = 0;                       // 31
    virtual bool setCopyrightType(int value) = 0;                       // 32
    virtual bool setCopyright(const char* text) = 0;                    // 33
    virtual bool setCreationDate(int year, int month, int day) = 0;     // 34
    virtual bool setSimulatorSize(int width, int height) = 0;           // 35
};

}  // namespace kel::forge::doc
