/*
 * Keeps the known devices in memory and mirrors them as one JSON array under a single preference
 * key. load() fills the list from what decode() can read; addOrTouch() and markConnected() edit a
 * profile in place and rewrite the whole array through save(). Profiles are shared pointers, so
 * whoever holds one sees later edits to it.
 */
#include "qx_mobile/state/device_repository.h"

#include "qx_mobile/models/json_read.h"
#include "qx_mobile/utils/clock.h"
#include "qx_mobile/utils/log.h"

#include <exception>

namespace qx {

namespace {
const QString kTag = QStringLiteral("devices");
} // namespace

DeviceRepository::DeviceRepository(PrefStore& prefs, QObject* parent)
    : DeviceRepository(prefs, Clock {}, parent)
{ }

// An empty clock falls back to nowEpochMicros; an injected one must also count microseconds, as
// newId() divides by 1000.
DeviceRepository::DeviceRepository(PrefStore& prefs, Clock clock, QObject* parent)
    : QObject(parent)
    , prefs_(prefs)
    , clock_(clock ? std::move(clock) : Clock(&nowEpochMicros))
{ }

std::vector<DeviceProfile> DeviceRepository::decode(const QByteArray& text)
{
    std::vector<DeviceProfile> out;
    if (text.trimmed().isEmpty())
        return out;
    const auto doc = json::parseLenient(text);
    if (!doc || !doc->is_array())
        return out;
    // Counts only objects that could not be read; array elements of another type are passed over
    // uncounted.
    int skipped = 0;
    for (const Json& e : *doc) {
        if (!e.is_object())
            continue;
        // One damaged entry must not cost the user every other remembered instrument.
        try {
            if (auto p = DeviceProfile::fromJson(e))
                out.push_back(std::move(*p));
            else
                ++skipped;
        } catch (const std::exception&) {
            ++skipped;
        }
    }
    if (skipped > 0)
        Log::w(kTag, QStringLiteral("skipped unreadable saved devices: ") + QString::number(skipped));
    return out;
}

QByteArray DeviceRepository::encode(const std::vector<DeviceProfilePtr>& profiles)
{
    Json list = Json::array();
    for (const auto& p : profiles)
        list.push_back(p->toJson());
    return json::dump(list, -1);
}

// Emits no changed. The list is cleared first, so a missing key leaves it empty, and profiles
// handed out earlier are no longer part of it.
void DeviceRepository::load()
{
    profiles_.clear();
    const auto stored = prefs_.getString(kKey);
    if (!stored)
        return;
    for (DeviceProfile& p : decode(stored->toUtf8()))
        profiles_.push_back(std::make_shared<DeviceProfile>(std::move(p)));
}

DeviceProfilePtr DeviceRepository::byId(const QString& id) const
{
    for (const auto& p : profiles_)
        if (p->id == id)
            return p;
    return nullptr;
}

DeviceProfilePtr DeviceRepository::byHost(const QString& host, int port) const
{
    for (const auto& p : profiles_)
        if (p->host == host && p->port == port)
            return p;
    return nullptr;
}

QString DeviceRepository::newId() const
{
    // Two profiles made within one millisecond would share an id, and with it the stored login.
    qint64 ms = clock_() / 1000;
    // A clock of 5000000 gives dev5000; if that is taken, dev5001 is tried, and so on until an id
    // is free.
    while (byId(QStringLiteral("dev") + QString::number(ms)))
        ++ms;
    return QStringLiteral("dev") + QString::number(ms);
}

// Matches on exact host and port. A known profile keeps its id and name, and a nullopt detail
// leaves the stored value, while an empty string overwrites it.
DeviceProfilePtr DeviceRepository::addOrTouch(const QString& host, int port, const std::optional<QString>& idn,
    const std::optional<QString>& sn, const std::optional<QString>& ver)
{
    DeviceProfilePtr p = byHost(host, port);
    if (!p) {
        p = std::make_shared<DeviceProfile>();
        p->id = newId();
        p->name = sn && !sn->isEmpty() ? *sn : host;
        p->host = host;
        p->port = port;
        p->sn = sn;
        p->idn = idn;
        p->ver = ver;
        profiles_.push_back(p);
    } else {
        if (sn)
            p->sn = sn;
        if (idn)
            p->idn = idn;
        if (ver)
            p->ver = ver;
    }
    // Applied to known profiles too, so a different stored username is reset on each call.
    p->linkType = LinkType::lan;
    p->username = DeviceProfile::kDefaultUsername;
    save();
    return p;
}

void DeviceRepository::markConnected(const QString& id)
{
    const DeviceProfilePtr p = byId(id);
    if (!p)
        return;
    p->lastConnectedAt = clock_();
    save();
}

// Emits changed even when the write fails, because the list in memory has already changed; the
// result speaks only for the store.
bool DeviceRepository::save()
{
    const bool ok = prefs_.setString(kKey, QString::fromUtf8(encode(profiles_)));
    if (!ok)
        Log::w(kTag, QStringLiteral("saving the device list failed"));
    emit changed();
    return ok;
}

} // namespace qx
