#pragma once
// The Kel file parser: reads the whole file when its input connects, scans which media
// it holds, and delivers each kind on an output pin of its own. Answers IKELInfo,
// IMediaSeeking and IKELParsedContent.

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/TextConversion.h"
#include "com/ComPtr.h"
#include "com/DispatchImpl.h"
#include "graph/AsyncReader.h"
#include "graph/BaseFilter.h"
#include "graph/Seeking.h"
#include "kelfilters/KelInterfaces.h"
#include "kelfilters/KelParsedContent.h"
#include "kelmodel/KelFile.h"

namespace kel::filters {

class CKELFileParserInputPin;
class CKELStreamPin;
using kel::graph::LONGLONG;
using kel::graph::REFERENCE_TIME;

// Presence flags, one per output pin kind.
enum PresenceFlag : int {
    kHasVideoMixer = 0,
    kHasAudioMixer,
    kHasImage,
    kHasAnimation,
    kHasText,
    kHasDwa,
    kHasAdpcm,
    kHasAac,
    kHasSynth,
    kHasLedVib,
    kPresenceFlags
};

class CKELFileParser : public kel::com::Implements<kel::graph::BaseFilter, kel::com::DispatchImpl<IKELInfo>,
                                                   kel::graph::IMediaSeeking, IKELParsedContent> {
public:
    explicit CKELFileParser(kel::com::IUnknown* outer = nullptr);
    ~CKELFileParser() override;

    // BaseFilter
    int GetPinCount() override;
    kel::graph::BasePin* GetPin(int index) override;
    const kel::graph::FilterSetup* GetSetupData() override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;

    // IKELInfo
    HRESULT getContentTitle(BSTR* title) override;
    HRESULT getContentAuthor(BSTR* author) override;
    HRESULT getContentCopyright(BSTR* copyright) override;
    HRESULT getSynthName(BSTR* name) override;
    HRESULT getScreenDimensions(LONG* width, LONG* height) override;
    HRESULT setScreenDimensions(LONG width, LONG height) override;
    HRESULT setCharacterSet(kel_char_set_enum_type charSet) override;
    HRESULT getCharacterSet(kel_char_set_enum_type* charSet) override;
    HRESULT SetKELCallback(IKELCallback* callback) override;
    HRESULT setEnabledMedia(VARIANT enabledMedia) override;

    // IMediaSeeking
    HRESULT GetCapabilities(kel::com::DWORD* capabilities) override;
    HRESULT CheckCapabilities(kel::com::DWORD* capabilities) override;
    HRESULT IsFormatSupported(const kel::base::GUID* format) override;
    HRESULT QueryPreferredFormat(kel::base::GUID* format) override;
    HRESULT GetTimeFormat(kel::base::GUID* format) override;
    HRESULT IsUsingTimeFormat(const kel::base::GUID* format) override;
    HRESULT SetTimeFormat(const kel::base::GUID* format) override;
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetStopPosition(LONGLONG* stop) override;
    HRESULT GetCurrentPosition(LONGLONG* current) override;
    HRESULT ConvertTimeFormat(LONGLONG* target, const kel::base::GUID* targetFormat, LONGLONG source,
                              const kel::base::GUID* sourceFormat) override;
    HRESULT SetPositions(LONGLONG* current, kel::com::DWORD currentFlags, LONGLONG* stop,
                         kel::com::DWORD stopFlags) override;
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;
    HRESULT GetPreroll(LONGLONG* preroll) override;

    // IKELParsedContent (CKELFileParserParsedContent.cpp)
    HRESULT setParsedContent(std::unique_ptr<kel::model::KelFile> file, std::span<const std::uint8_t> bytes,
                             bool timesSet) override;

    // Input pin steps.
    HRESULT LoadFile(kel::graph::IPin* upstream);
    void ResetState();
    // Loads a whole file image: parse, scan and pins. S_OK, or VFW_E_UNSUPPORTED_STREAM.
    HRESULT LoadBytes(std::span<const std::uint8_t> bytes);
    void DeliverFlushToPins(bool begin);

    // Pin steps.
    void OnMixerPinConnected(int kind);
    void SetMixerRenderInProgress() { m_mixerRenderInProgress = true; }
    std::vector<CKELStreamPin*> CreateVisualPins();
    std::vector<CKELStreamPin*> CreateWavePins();
    kel::com::ComPtr<IKELCallback> callback() const { return m_callback; }

    const kel::model::KelFile& file() const { return m_file; }
    bool flag(PresenceFlag which) const { return m_flags[which]; }
    std::int32_t screenWidth() const { return m_width; }
    std::int32_t screenHeight() const { return m_height; }
    std::int32_t characterSet() const { return m_charSet; }
    REFERENCE_TIME duration() const { return m_duration; }
    // The character set that stands for the file's texts (ISO 8859-1 when the set has no converter).
    kel::base::Charset textCharset() const;

protected:
    const kel::com::DispatchTable& dispatchTable() const override;

private:
    HRESULT getHeaderText(int kind, BSTR* out);
    void ScanMedia();
    void ApplyEnabledMedia();
    void ReadCharacterSet();
    void computeScreenDimensions();
    void CreatePrimaryPins();
    CKELStreamPin* addPin(int kind);
    void destroyOutputPins();
    HRESULT ChangeStart();
    // Under the filter lock: the handed model when it was made of bytes, else null (the
    // bytes are to be parsed), and whether its event times are set; nothing is left handed.
    std::unique_ptr<kel::model::KelFile> takeParsedContent(std::span<const std::uint8_t> bytes,
                                                           bool& timesSet);

    std::unique_ptr<CKELFileParserInputPin> m_input;
    std::vector<std::unique_ptr<CKELStreamPin>> m_pins;
    std::vector<std::unique_ptr<CKELStreamPin>> m_retiredPins;  // replaced, kept until the filter goes
    kel::model::KelFile m_file;
    std::unique_ptr<kel::model::KelFile> m_handedFile;  // with the bytes it was made of
    std::vector<std::uint8_t> m_handedBytes;
    bool m_handedTimesSet = false;
    std::array<bool, kPresenceFlags> m_flags{};
    bool m_mixerRenderInProgress = false;
    std::string m_enabledMedia;
    kel::com::ComPtr<IKELCallback> m_callback;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_charSet = 0;
    REFERENCE_TIME m_duration = 0;
    REFERENCE_TIME m_start = 0;
    REFERENCE_TIME m_stop = 0;
    double m_rate = 1.0;
    bool m_restartOnRun = true;
};

}  // namespace kel::filters
