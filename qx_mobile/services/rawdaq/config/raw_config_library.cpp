/*
 * Keeps the list of configurations in memory in step with one JSON text in the preferences. Apart
 * from load, changes are made on a State copy that commit_ encodes, writes and only then takes
 * over, so a refused write leaves the members as they were. load must run first: it picks the
 * stored or the kept text, falls back to older preferences or a fresh configuration, and repairs
 * the active id and blank alarm lists. The revision rises when another configuration becomes
 * active or an import replaces the active one's content; renaming, capturing and link edits leave
 * it alone.
 */
#include "qx_mobile/services/rawdaq/config/raw_config_library.h"

#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/platform/config_keep.h"
#include "qx_mobile/services/pv/pv_records.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/config/raw_config_pack.h"
#include "qx_mobile/services/rawdaq/formats/format_error.h"
#include "qx_mobile/utils/clock.h"
#include "qx_mobile/utils/log.h"

#include <QSet>

namespace qx {

namespace {

const QString kTag = QStringLiteral("rawcfg");
const QString kNoConfigs = QStringLiteral("还没有监测配置");
const QString kLinksFull = QStringLiteral("最多 40 条收藏");
const QString kStoreFailed = QStringLiteral("配置没有保存成功");
const QString kDefaultName = QStringLiteral("默认");

// Sends each stored entry through openPack, so the library is read by the same rules as an
// imported file. One unreadable entry rejects the whole text by exception; the list is built
// locally, so the caller's members are still untouched then.
std::vector<RawConfig> takeStored(const QString& text, QString& activeId)
{
    const auto doc = json::parseLenient(text.toUtf8());
    if (!doc || !doc->is_object() || !doc->contains("configs") || !(*doc)["configs"].is_array())
        throw FormatError(QStringLiteral("配置库损坏"));
    std::vector<RawConfig> out;
    for (const Json& e : (*doc)["configs"]) {
        // A dumped entry is a bare JSON object, which openPack takes as a single loose
        // configuration, hence the look at the front element only.
        OpenedPack opened = openPack(json::dump(e, -1));
        if (opened.configs.empty() || !opened.configs.front().isRead())
            throw FormatError(QStringLiteral("有一份配置读不出来"));
        out.push_back(*opened.configs.front().config);
    }
    auto it = doc->find("activeId");
    // Without an activeId the text stays empty, matches no configuration, and load then picks the
    // first one.
    activeId = it == doc->end() ? QString() : json::scalarText(*it);
    return out;
}

// A list text the stored document can embed and the reader will take back.
bool listReadable(const QString& text, bool sensors)
{
    const auto doc = json::parseLenient(text.toUtf8());
    if (!doc || !doc->is_array())
        return false;
    // The decoded records are thrown away; only whether decoding throws matters here.
    try {
        if (sensors)
            PvSensor::decode(text);
        else
            PvAlert::decode(text);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Encodes and decodes once, so settings that would make the stored library unreadable at the next
// start are noticed before they are written.
bool settingsReadable(const RawSettingsDoc& s)
{
    try {
        RawSettingsDoc::decodeValue(s.toJson());
        return true;
    } catch (const RawSettingsFormatException&) {
        return false;
    }
}

// A name the loader accepts: trimmed, 1–40 characters.
QString loadableName(const QString& name)
{
    // The second trim is needed because the cut can end on a space: if the 40th character is one,
    // 39 characters remain.
    const QString t = leftUnits(name.trimmed(), web_link::kMaxNameLength).trimmed();
    return t.isEmpty() ? QStringLiteral("导入的设置") : t;
}

// A copy name that stays within 40 characters, shortening the original where needed.
QString fittedCopyName(const QString& name, const QStringList& taken)
{
    QString base = name;
    QString candidate = suggestCopyName(base, taken);
    // Cuts the base by the excess and asks again, since the shorter name may be taken and get a
    // longer ending. A 40-unit name plus " 副本" has 43 units, so the base shrinks to 37 and the
    // candidate to 40. The test on base.size() ends the loop once nothing more can be cut.
    while (candidate.size() > web_link::kMaxNameLength && base.size() > 1) {
        base = leftUnits(base, std::max<qsizetype>(1, base.size() - (candidate.size() - web_link::kMaxNameLength)));
        candidate = suggestCopyName(base, taken);
    }
    return candidate;
}

} // namespace

const QString RawConfigLibrary::kStoreKey = QStringLiteral("qx.raw.configPack");
const QString RawConfigLibrary::kBackupKey = QStringLiteral("qx.raw.configPack.unreadable");

// Uses the pack's kind but embeds the full configurations instead of naming files, which is the
// shape openLooseJson recognises. Throws when a list text of a configuration is not JSON; commit_
// turns that into a refusal.
QString encodeLibraryText(const std::vector<RawConfig>& configs, const QString& activeId)
{
    Json doc = Json::object();
    doc["kind"] = config_pack::kPackKind;
    doc["role"] = "config";
    doc["structureVersion"] = config_pack::kStructureVersion;
    doc["activeId"] = activeId.toStdString();
    Json list = Json::array();
    for (const RawConfig& c : configs)
        list.push_back(c.toFileJson());
    doc["configs"] = std::move(list);
    return json::dumpText(doc, 2);
}

RawConfigLibrary::RawConfigLibrary(PrefStore& prefs, QObject* parent)
    : QObject(parent)
    , prefs_(prefs)
{ }

// Before load the list is empty and at() throws std::out_of_range, so callers that may run earlier
// test configs_ first, as the link methods do.
const RawConfig& RawConfigLibrary::active() const { return configs_.at(size_t(activeIndex_())); }

QStringList RawConfigLibrary::names() const
{
    QStringList out;
    for (const RawConfig& c : configs_)
        out << c.name();
    return out;
}

int RawConfigLibrary::indexOf_(const QString& id) const
{
    for (size_t i = 0; i < configs_.size(); ++i) {
        if (configs_[i].id() == id)
            return int(i);
    }
    return -1;
}

// Gives 0 for an unknown active id and also for an empty list, so the result is an index only when
// configs_ is not empty.
int RawConfigLibrary::activeIndex_() const
{
    const int i = indexOf_(activeId_);
    return i >= 0 ? i : 0;
}

// The order matters: encoding and writing can fail, and both come before the first assignment to a
// member. On failure the caller gets false, no signal is sent and the old state goes on.
bool RawConfigLibrary::commit_(State next)
{
    QString text;
    try {
        text = encodeLibraryText(next.configs, next.activeId);
    } catch (const std::exception& e) {
        Log::w(kTag, QStringLiteral("library not encodable: ") + QString::fromUtf8(e.what()));
        return false;
    }
    if (!prefs_.setString(kStoreKey, text)) {
        Log::w(kTag, QStringLiteral("library not written to the preferences"));
        return false;
    }
    configs_ = std::move(next.configs);
    activeId_ = std::move(next.activeId);
    revision_ = next.revision;
    emit changed();
    return true;
}

void RawConfigLibrary::storeOrHold_(State next)
{
    // Start-up must end with a usable library even when the preferences refuse the write.
    if (commit_(next))
        return;
    // commit_ was given a copy, so next is still whole here and can be moved from. No signal is
    // sent on this path; load emits one at its end.
    configs_ = std::move(next.configs);
    activeId_ = std::move(next.activeId);
    revision_ = next.revision;
}

void RawConfigLibrary::keepUnreadable_(const QString& text, const QString& why)
{
    if (text.trimmed().isEmpty())
        return;
    // An earlier backup with different content must not be overwritten, so a second unreadable
    // text goes under the key plus "." and the current microseconds. If the same text is already
    // there, nothing is written and the message names the existing key.
    QString key = kBackupKey;
    const auto existing = prefs_.getString(key);
    if (existing && *existing != text)
        key += QLatin1Char('.') + QString::number(nowEpochMicros());
    if (!existing || *existing != text)
        prefs_.setString(key, text);
    loadProblem_ = QStringLiteral("监测配置库读不出来（") + why + QStringLiteral("），原来的内容另存在 ") + key
        + QStringLiteral("，没有丢掉");
    Log::w(kTag, QStringLiteral("stored library unreadable (") + why + QStringLiteral("), kept under ") + key);
}

// Works in stages: choose a text, read it or build a replacement, make sure there is at least one
// configuration and a valid active id, then fill blank alarm lists. The revision is not raised in
// any of them.
void RawConfigLibrary::load(const std::optional<QString>& keptText)
{
    loadProblem_.reset();
    const std::optional<QString> stored = prefs_.getString(kStoreKey);
    const std::optional<QString> chosen = config_keep::preferKeptConfig(stored, keptText);
    // Compares contents, because the chosen text may equal the stored one whichever source it was
    // picked from. Only a stored text that lost the choice is backed up here.
    const bool usingStored = chosen && stored && *chosen == *stored;
    if (stored && !usingStored)
        keepUnreadable_(*stored, QStringLiteral("不是带配置的 JSON"));

    if (!chosen) {
        // With no text to read, the settings are gathered from the separate preference keys and
        // stored as the first library.
        const RawConfig migrated = configFromLegacy(prefs_);
        storeOrHold_({ { migrated }, migrated.id(), revision_ });
    } else {
        try {
            QString active;
            std::vector<RawConfig> taken = takeStored(*chosen, active);
            // Reached only when the whole text was read, so a failing entry cannot leave half a
            // library behind.
            configs_ = std::move(taken);
            activeId_ = active;
            // A kept copy that was read becomes the stored library at once; the stored text itself
            // needs no rewriting.
            if (!usingStored)
                storeOrHold_(state_());
        } catch (const FormatError& e) {
            // The unreadable text is put aside before anything replaces it. The fresh
            // configuration is only assigned here, so the stored key changes with a later commit.
            if (usingStored)
                keepUnreadable_(*stored, e.message());
            configs_ = { freshConfig(kDefaultName) };
            activeId_ = configs_.front().id();
        }
    }
    // A text whose "configs" is an empty array reads without error, yet active() needs at least
    // one entry.
    if (configs_.empty()) {
        const RawConfig fresh = freshConfig(kDefaultName);
        storeOrHold_({ { fresh }, fresh.id(), revision_ });
    }
    if (indexOf_(activeId_) < 0 && !configs_.empty())
        activeId_ = configs_.front().id();

    // Configurations with a blank alarm text get the factory one, and the list is written once
    // after the loop rather than per entry.
    bool refilled = false;
    std::vector<RawConfig> filled;
    filled.reserve(configs_.size());
    for (const RawConfig& c : configs_) {
        if (PvAlert::blank(c.alertsJson())) {
            filled.push_back(c.copyWith({ .alertsJson = PvAlert::factoryText() }));
            refilled = true;
        } else {
            filled.push_back(c);
        }
    }
    if (refilled)
        storeOrHold_({ std::move(filled), activeId_, revision_ });
    emit changed();
}

// Gives an error text or none. Names are compared trimmed and with case, so "a" and "A" may stand
// side by side. exceptId leaves one configuration out of the comparison, which lets rename accept
// the name it already has.
std::optional<QString> RawConfigLibrary::nameError_(const QString& name, const std::optional<QString>& exceptId) const
{
    const QString t = name.trimmed();
    if (t.isEmpty() || t.size() > web_link::kMaxNameLength)
        return web_link::nameLengthError();
    for (const RawConfig& c : configs_) {
        if ((!exceptId || c.id() != *exceptId) && c.name() == t)
            return QStringLiteral("已经有同名配置");
    }
    return std::nullopt;
}

// The new configuration becomes the active one, so the revision rises along with the id.
std::optional<QString> RawConfigLibrary::add(const QString& name)
{
    if (auto e = nameError_(name, std::nullopt))
        return e;
    if (int(configs_.size()) >= kMaxConfigs)
        return QStringLiteral("最多 40 份配置");
    State next = state_();
    next.configs.push_back(freshConfig(name.trimmed()));
    next.activeId = next.configs.back().id();
    ++next.revision;
    return commit_(std::move(next)) ? std::nullopt : std::optional(kStoreFailed);
}

std::optional<QString> RawConfigLibrary::copy(const QString& id, const QString& name)
{
    if (auto e = nameError_(name, std::nullopt))
        return e;
    const int i = indexOf_(id);
    if (i < 0)
        return QStringLiteral("找不到要拷贝的配置");
    if (int(configs_.size()) >= kMaxConfigs)
        return QStringLiteral("最多 40 份配置");
    State next = state_();
    // The copy needs its own id because lookups go by id; settings, lists, links and note are
    // carried over as they are.
    next.configs.push_back(configs_[size_t(i)].copyWith({ .id = newConfigId(), .name = name.trimmed() }));
    next.activeId = next.configs.back().id();
    ++next.revision;
    return commit_(std::move(next)) ? std::nullopt : std::optional(kStoreFailed);
}

std::optional<QString> RawConfigLibrary::remove(const QString& id)
{
    if (configs_.size() < 2)
        return QStringLiteral("至少留一份配置");
    const int i = indexOf_(id);
    if (i < 0)
        return QStringLiteral("找不到这份配置");
    // Compares positions, not ids, so the first configuration also counts as active when activeId_
    // matches none. It has to be worked out before the erase shifts the positions.
    const bool wasActive = i == activeIndex_();
    State next = state_();
    next.configs.erase(next.configs.begin() + i);
    // With A, B and C and B active, removing B activates A and raises the revision; removing C
    // changes neither.
    if (wasActive) {
        next.activeId = next.configs.front().id();
        ++next.revision;
    }
    return commit_(std::move(next)) ? std::nullopt : std::optional(kStoreFailed);
}

// The revision stays, since a new name changes nothing a controller works with.
std::optional<QString> RawConfigLibrary::rename(const QString& id, const QString& name)
{
    const int i = indexOf_(id);
    if (i < 0)
        return QStringLiteral("找不到这份配置");
    if (auto e = nameError_(name, id))
        return e;
    State next = state_();
    next.configs[size_t(i)] = configs_[size_t(i)].copyWith({ .name = name.trimmed() });
    return commit_(std::move(next)) ? std::nullopt : std::optional(kStoreFailed);
}

// An unknown id or the one already active is ignored, so no write and no signal follow. When the
// write is refused, the former configuration stays active.
void RawConfigLibrary::activate(const QString& id)
{
    if (id == activeId_ || indexOf_(id) < 0)
        return;
    State next = state_();
    next.activeId = id;
    ++next.revision;
    commit_(std::move(next));
}

// Copies the controller's present state into the active configuration. Settings, sensors and
// alarms are checked separately, so one unreadable part does not hold back the others. The
// revision is not raised, because the values come from the controller and need not be sent back to
// it.
void RawConfigLibrary::capture(const RawDaqController& daq, const QString& style)
{
    if (configs_.empty())
        return;
    const int i = activeIndex_();
    const RawConfig& current = configs_[size_t(i)];
    // Whatever the controller holds, the library must stay readable: parts that the reader would
    // refuse keep their stored value.
    RawSettingsDoc settings = RawSettingsDoc::fromDaq(daq, style);
    if (!settingsReadable(settings)) {
        Log::w(kTag, QStringLiteral("captured settings not readable back; kept the stored ones"));
        settings = current.settings();
    }
    QString sensors = daq.pvDocs().sensorsJson;
    if (!listReadable(sensors, true)) {
        Log::w(kTag, QStringLiteral("captured sensor list is not a JSON list; kept the stored one"));
        sensors = current.sensorsJson();
    }
    QString alerts = daq.pvDocs().alertsJson;
    if (!listReadable(alerts, false)) {
        Log::w(kTag, QStringLiteral("captured alarm list is not a JSON list; kept the stored one"));
        alerts = current.alertsJson();
    }
    State next = state_();
    // current refers into configs_, which commit_ replaces, so it must not be used after the
    // commit.
    next.configs[size_t(i)] = current.copyWith({ .settings = settings, .sensorsJson = sensors, .alertsJson = alerts });
    commit_(std::move(next));
}

// Places the incoming configurations in a copy of the state, so an exception at the limit leaves
// the library unchanged: they are taken together or not at all. An empty input gives none without
// a write.
std::optional<QString> RawConfigLibrary::merge(const std::vector<RawConfig>& incoming, bool overwrite, bool activate)
{
    if (incoming.empty())
        return std::nullopt;
    State next = state_();
    QSet<QString> ids;
    for (const RawConfig& c : next.configs)
        ids.insert(c.id());
    QStringList placed;
    std::optional<QString> first;
    bool overwroteActive = false;
    const int activeAt = activeIndex_();

    for (const RawConfig& in : incoming) {
        QString name = loadableName(in.name());
        int existing = -1;
        // A name placed in this same call is not overwritten again. With "A" stored and two
        // incoming "A", the first replaces the stored one and the second is added as "A 副本" if
        // that is free.
        if (overwrite && !placed.contains(name)) {
            for (size_t j = 0; j < next.configs.size(); ++j) {
                if (next.configs[j].name() == name) {
                    existing = int(j);
                    break;
                }
            }
        }
        QString placedId;
        if (existing >= 0) {
            // The replaced configuration keeps its id, so an activeId that points at it stays
            // valid.
            placedId = next.configs[size_t(existing)].id();
            next.configs[size_t(existing)] = in.copyWith({ .id = placedId, .name = name });
            overwroteActive = overwroteActive || existing == activeAt;
        } else {
            // Tested only when a configuration is added, so overwriting still works in a full
            // library.
            if (int(next.configs.size()) >= kMaxConfigs)
                throw FormatError(QStringLiteral("最多 40 份配置，这次放不下"));
            QStringList taken;
            for (const RawConfig& c : next.configs)
                taken << c.name();
            taken << placed;
            if (taken.contains(name))
                name = fittedCopyName(name, taken);
            // The incoming id is kept unless the library or an earlier incoming entry already uses
            // it.
            placedId = ids.contains(in.id()) ? newConfigId() : in.id();
            ids.insert(placedId);
            next.configs.push_back(in.copyWith({ .id = placedId, .name = name }));
        }
        placed << name;
        if (!first)
            first = placedId;
    }
    // first is set here, because the early return has excluded an empty input and each pass of the
    // loop places one entry.
    if (activate)
        next.activeId = *first;
    // New content under the active id must reach the controllers, so it counts as a switch.
    if (activate || overwroteActive)
        ++next.revision;
    if (!commit_(std::move(next)))
        throw FormatError(kStoreFailed);
    return first;
}

std::optional<QString> RawConfigLibrary::replaceActiveLinks_(std::vector<WebBookmark> links)
{
    State next = state_();
    const int i = activeIndex_();
    next.configs[size_t(i)] = configs_[size_t(i)].copyWith({ .links = std::move(links) });
    return commit_(std::move(next)) ? std::nullopt : std::optional(kStoreFailed);
}

// The address decides whether this is a new link: a known one gets the new name and keeps its id
// and place. That case comes before the limit test, so renaming works with a full list.
std::optional<QString> RawConfigLibrary::saveLink(const QString& name, const QString& address)
{
    if (configs_.empty())
        return kNoConfigs;
    const BookmarkInput input = readBookmarkInput(name, address);
    if (input.error)
        return input.error;
    std::vector<WebBookmark> links = active().links();
    for (WebBookmark& b : links) {
        if (b.url() == input.url) {
            b = WebBookmark(b.id(), input.name, input.url);
            return replaceActiveLinks_(std::move(links));
        }
    }
    if (int(links.size()) >= RawConfig::kMaxLinks)
        return kLinksFull;
    links.emplace_back(newLinkId(), input.name, input.url);
    return replaceActiveLinks_(std::move(links));
}

std::optional<QString> RawConfigLibrary::copyLink(const QString& linkId, const QString& name)
{
    if (configs_.empty())
        return kNoConfigs;
    const QString t = name.trimmed();
    if (t.isEmpty() || t.size() > web_link::kMaxNameLength)
        return web_link::nameLengthError();
    std::vector<WebBookmark> links = active().links();
    auto it = std::find_if(links.begin(), links.end(), [&](const WebBookmark& b) { return b.id() == linkId; });
    if (it == links.end())
        return QStringLiteral("找不到要复制的收藏");
    if (int(links.size()) >= RawConfig::kMaxLinks)
        return kLinksFull;
    // Taken out before the append, since emplace_back may move the vector's storage and leave the
    // iterator dangling.
    const QString url = it->url();
    links.emplace_back(newLinkId(), t, url);
    return replaceActiveLinks_(std::move(links));
}

std::optional<QString> RawConfigLibrary::updateLink(const QString& linkId, const QString& name, const QString& address)
{
    if (configs_.empty())
        return kNoConfigs;
    const BookmarkInput input = readBookmarkInput(name, address);
    if (input.error)
        return input.error;
    std::vector<WebBookmark> links = active().links();
    for (WebBookmark& b : links) {
        if (b.id() == linkId) {
            // The link keeps its id and its place in the list; only name and address change.
            b = WebBookmark(b.id(), input.name, input.url);
            return replaceActiveLinks_(std::move(links));
        }
    }
    return QStringLiteral("找不到这条收藏");
}

// An unknown id removes nothing, but the unchanged list is still committed and changed is emitted.
void RawConfigLibrary::removeLink(const QString& linkId)
{
    if (configs_.empty())
        return;
    std::vector<WebBookmark> links = active().links();
    std::erase_if(links, [&](const WebBookmark& b) { return b.id() == linkId; });
    replaceActiveLinks_(std::move(links));
}

} // namespace qx
