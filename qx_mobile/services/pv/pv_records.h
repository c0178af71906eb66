#pragma once
// Sensor and alarm records: each wraps one JSON object and reads its fields with defaults,
// so keys this program does not know survive a read and a later encode.
#include "qx_mobile/utils/json_util.h"

#include <QSet>
#include <QString>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx {

// A strict numeric field of a record holds something that is not a number.
class PvTypeError : public std::runtime_error {
public:
    explicit PvTypeError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// One peak of a wavelength frame: instrument channel and wavelength in picometres.
struct PvPeak {
    int channel = 0;
    qint64 pm = 0;
};

struct PvVar {
    std::string name;
    double value = 0;
};

struct PvBand {
    double lo = 0;
    double hi = 0;
    bool operator==(const PvBand&) const = default;
};

class PvSensor {
public:
    PvSensor()
        : json_(Json::object())
    { }
    explicit PvSensor(Json object);

    // Throws JsonError on a syntax error or a top level that is not an array; non-objects are passed over.
    static std::vector<PvSensor> decode(const QString& text);
    static std::vector<PvSensor> decode(const QByteArray& utf8);

    const Json& json() const { return json_; }

    // Strict: a present non-number throws PvTypeError.
    qint64 id() const;
    qint64 channel() const;
    qint64 type() const;
    qint64 sn() const;
    qint64 pn() const;
    QString name() const;
    QString memo() const;
    QString location() const;
    bool enabled() const; // unless "enable" is exactly false
    bool isVirtual() const; // only when "virtual" is exactly true
    qint64 alertId() const;

    // Reading "pv" when it is not an object stores an empty object there first.
    QString unit() const;
    QString fun() const;
    double wlMin() const; // strict
    double wlMax() const; // strict
    std::vector<PvVar> vars() const;
    double wl0() const;

    const Json& setField(const std::string& key, Json value);
    void setPv(const std::string& key, const QString& text);
    void setWindow(double min, double max);

private:
    Json& pv_() const;
    qint64 strictInt_(const char* key) const;
    std::pair<double, double> window_() const;

    // Reads may add an empty "pv" object, as the stored document expects.
    mutable Json json_;
};

enum class PvKind { normal, warning, alarm };

class PvAlert {
public:
    PvAlert()
        : json_(Json::object())
    { }
    explicit PvAlert(Json object);

    static std::vector<PvAlert> decode(const QString& text);
    static std::vector<PvAlert> decode(const QByteArray& utf8);
    // The built-in record list, decoded afresh on every call.
    static std::vector<PvAlert> factory();
    static const QString& factoryText();
    // Empty, "[]" or any empty JSON array; false for anything else, unparsable text included.
    static bool blank(const QString& text);
    // factory() when blank, else decode().
    static std::vector<PvAlert> effective(const QString& text);

    static QString encode(const std::vector<PvAlert>& records);
    static QString encode(const std::vector<PvSensor>& records);
    // Two-space indented array of the given objects, floats in the system's number text.
    static QString encodeObjects(const std::vector<const Json*>& objects);

    const Json& json() const { return json_; }
    qint64 id() const;
    QString name() const;
    std::vector<PvBand> bands(PvKind kind) const;
    double speedOf(PvKind kind) const;
    std::optional<QString> gap() const;
    void write(qint64 id, const QString& name, const std::vector<PvBand>& normal, const std::vector<PvBand>& warning,
        const std::vector<PvBand>& alarm, double speedNormal, double speedWarning, double speedAlarm);

private:
    Json json_;
};

// The validated alarm edit form; a failed input carries only its message.
struct AlertInput {
    std::optional<QString> error;
    qint64 id = 0;
    QString name;
    std::vector<PvBand> normal, warning, alarm;
    double speedNormal = 0, speedWarning = 0, speedAlarm = 0;

    static AlertInput parse(const QString& idText, const QString& nameText, const QString& normalText,
        const QString& warningText, const QString& alarmText, const QString& speedNormalText,
        const QString& speedWarningText, const QString& speedAlarmText, const QSet<qint64>& idsTaken);
};

namespace pv {
// Text form of any JSON value as the records read names, units and formulas.
QString textOf(const Json& v);
// A JSON number as a 64-bit integer, fractions cut toward zero, saturated at the range ends.
qint64 toInt64(const Json& v);
// The member of that key, null included; none when absent or when obj is not an object.
const Json* field(const Json& obj, const char* key);
} // namespace pv

} // namespace qx
