#pragma once
// The settings part of a monitoring configuration: its JSON document, the strict reader, and how it is
// taken from and put onto an acquisition controller.
#include "qx_mobile/services/rawdaq/acquire/daq_settings.h"

#include <QString>
#include <stdexcept>
#include <vector>

namespace qx {

class RawDaqController;

// What the strict reader raises; message() is a Chinese text for the user.
class RawSettingsFormatException : public std::runtime_error {
public:
    explicit RawSettingsFormatException(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// Immutable value; fields in the order of the JSON document.
struct RawSettingsDoc {
    // The settings of a newly made controller, style "basic".
    RawSettingsDoc();
    // The given settings; a style other than "industrial" or "night" is "basic".
    explicit RawSettingsDoc(const DaqSettings& daq, const QString& style = QStringLiteral("basic"));

    int sampleHz;
    int rawLimit;
    int wlFont;
    int osFont;
    int rawFont;
    int termFont;
    int wlStatLen;
    int wlDevYellow;
    int wlDevRed;
    int wlRateYellow;
    int wlRateRed;
    int osMinPm;
    int osMaxPm;
    QString spectrumPlot;
    QString style;
    bool syncData;
    bool pvEnabled;
    int trendLen;
    int trendCount;
    int trendHeight;
    bool trendAuto;
    int trendRatio;
    QString trendStyle;
    std::vector<int> wlPick;
    std::vector<int> pvPick;
    AutoConf autoConf;
    int listenPort;

    static constexpr int kVersion = 2;
    static const char* const kKind; // "qx-mobile-raw-settings"

    // The 29 keys a document may hold: "kind", "version" and the fields above.
    static const std::vector<const char*>& knownKeys();

    Json toJson() const;
    QString encode() const;
    // Raise RawSettingsFormatException with the first failing rule's message.
    static RawSettingsDoc decode(const QString& text);
    static RawSettingsDoc decodeValue(const Json& value);

    static RawSettingsDoc fromDaq(const DaqSettings& daq, const QString& style = QStringLiteral("basic"));
    static RawSettingsDoc fromDaq(const RawDaqController& daq, const QString& style = QStringLiteral("basic"));
    // `base` with this document's settings, as the controller's setters would leave it.
    DaqSettings settingsOn(const DaqSettings& base) const;
    void apply(RawDaqController& daq) const;

    bool operator==(const RawSettingsDoc&) const = default;
};

} // namespace qx
