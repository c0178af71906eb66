#include "qx_mobile/services/api/device_endpoints.h"

#include "qx_mobile/models/json_read.h"
#include "qx_mobile/utils/clock.h"
#include "qx_mobile/utils/formatters.h"

#include <climits>

namespace qx {

namespace jr = json_read;

namespace {

std::optional<int> asChannel(std::optional<qint64> v)
{
    if (!v || *v < INT_MIN || *v > INT_MAX)
        return std::nullopt;
    return int(*v);
}

ApiCallback<Json> emptyOk(ApiCallback<void> done)
{
    return [done = std::move(done)](
               const Result<Json>& r) { done(r.isOk() ? Result<void>::ok() : Result<void>::err(r.errorPtr())); };
}

template <class T> ApiClient::Parser<T> always(T (*reader)(const Json&))
{
    return [reader](const Json& j) -> std::optional<T> { return reader(j); };
}

} // namespace

template <class T> std::vector<T> readRecordList(const Json& reply, const char* member)
{
    std::vector<T> out;
    if (const Json* list = jr::optionalArray(reply, member)) {
        out.reserve(list->size());
        for (const Json& e : *list)
            if (e.is_object())
                out.push_back(T::fromJson(e));
    }
    return out;
}

template std::vector<OnlineDevice> readRecordList<OnlineDevice>(const Json&, const char*);
template std::vector<UdpSource> readRecordList<UdpSource>(const Json&, const char*);
template std::vector<PluginMeta> readRecordList<PluginMeta>(const Json&, const char*);
template std::vector<ConfigFileInfo> readRecordList<ConfigFileInfo>(const Json&, const char*);

std::vector<int> readChannelList(const Json& reply)
{
    std::vector<int> out;
    if (const Json* list = jr::optionalArray(reply, "channels"))
        for (const Json& e : *list)
            if (const auto ch = asChannel(jr::intOrText(e)))
                out.push_back(*ch);
    return out;
}

std::map<int, SpectrumFrame> readSpectrumMap(const Json& reply, std::optional<qint64> nowUs)
{
    std::map<int, SpectrumFrame> out;
    // One receive time for every frame of the reply.
    const qint64 now = nowUs ? *nowUs : nowEpochMicros();
    const Json* data = jr::find(reply, "data");
    if (!data || !data->is_object())
        return out;
    for (auto it = data->begin(); it != data->end(); ++it) {
        if (!it->is_object())
            continue;
        const auto key = asChannel(formatters::toInt(QString::fromStdString(it.key())));
        auto frame = SpectrumFrame::fromJson(*it, now);
        if (key && frame)
            out.insert_or_assign(*key, std::move(*frame));
    }
    return out;
}

// --- AuthApi

void AuthApi::login(
    const QString& username, const QString& password, QObject* context, ApiCallback<AuthSession> done) const
{
    Json body = Json::object();
    body["username"] = json::fromQString(username);
    body["password"] = json::fromQString(password);
    api_.post<AuthSession>(QStringLiteral("/api/auth/login"), RequestBody::json(body), {},
        &AuthSession::fromLoginEnvelope, context, std::move(done));
}

void AuthApi::refresh(const QString& token, QObject* context, ApiCallback<QString> done) const
{
    Json body = Json::object();
    body["token"] = json::fromQString(token);
    api_.post<QString>(
        ApiClient::kRefreshPath, RequestBody::json(body), {}, [](const Json& j) { return jr::text(j, "token"); },
        context, std::move(done));
}

// --- SystemApi

Json SystemApi::modeSwitchBody(qint64 epochMicros)
{
    Json body = Json::object();
    body["message"] = "0.0.0.0";
    body["timestamp"] = json::fromQString(jr::isoLocalText(epochMicros));
    return body;
}

void SystemApi::info(QObject* context, ApiCallback<SystemInfo> done) const
{
    api_.get<SystemInfo>(
        QStringLiteral("/api/system/info"), {}, always(&SystemInfo::fromJson), context, std::move(done));
}

void SystemApi::heartbeat(QObject* context, ApiCallback<Heartbeat> done) const
{
    api_.get<Heartbeat>(
        QStringLiteral("/api/system/heartbeat"), {},
        [](const Json& j) -> std::optional<Heartbeat> { return Heartbeat::fromJson(j); }, context, std::move(done));
}

void SystemApi::wavelengthConfig(QObject* context, ApiCallback<WavelengthConfig> done) const
{
    api_.get<WavelengthConfig>(QStringLiteral("/api/spectrum/wavelength/config"), {},
        always(&WavelengthConfig::fromJson), context, std::move(done));
}

void SystemApi::sendDaqCmd(const QString& command, QObject* context, ApiCallback<void> done) const
{
    Json body = Json::object();
    body["data"] = json::fromQString(command);
    api_.post(QStringLiteral("/api/daq/cmd"), RequestBody::json(body), {}, context, emptyOk(std::move(done)));
}

void SystemApi::setWavelengthMode(QObject* context, ApiCallback<void> done) const
{
    api_.post(QStringLiteral("/api/system/wavelength-mode"), RequestBody::json(modeSwitchBody(nowEpochMicros())), {},
        context, emptyOk(std::move(done)));
}

void SystemApi::setOpticalSpectrumMode(QObject* context, ApiCallback<void> done) const
{
    api_.post(QStringLiteral("/api/system/optical-spectrum-mode"), RequestBody::json(modeSwitchBody(nowEpochMicros())),
        {}, context, emptyOk(std::move(done)));
}

void SystemApi::updateWavelengthRange(qint64 min, qint64 max, QObject* context, ApiCallback<void> done) const
{
    const ApiQuery query { { QStringLiteral("min"), QString::number(min) },
        { QStringLiteral("max"), QString::number(max) } };
    api_.post(
        QStringLiteral("/api/spectrum/wavelength/update"), RequestBody(), query, context, emptyOk(std::move(done)));
}

// --- DataApi

void DataApi::wl(QObject* context, ApiCallback<WlFrame> done) const
{
    api_.get<WlFrame>(
        QStringLiteral("/api/data/wl"), {}, [](const Json& j) -> std::optional<WlFrame> { return parseWlFrame(j); },
        context, std::move(done));
}

void DataApi::statsDebug(QObject* context, ApiCallback<QString> done) const
{
    api_.getText(QStringLiteral("/api/data/stats-debug"), {}, context, std::move(done));
}

// --- SpectrumApi

void SpectrumApi::channels(QObject* context, ApiCallback<std::vector<int>> done) const
{
    api_.get<std::vector<int>>(
        QStringLiteral("/api/spectrum/channels"), {}, always(&readChannelList), context, std::move(done));
}

void SpectrumApi::multiple(
    const std::vector<int>& channels, QObject* context, ApiCallback<std::map<int, SpectrumFrame>> done) const
{
    QStringList list;
    for (int ch : channels)
        list.append(QString::number(ch));
    api_.get<std::map<int, SpectrumFrame>>(
        QStringLiteral("/api/spectrum/multiple"), { { QStringLiteral("channels"), list.join(QLatin1Char(',')) } },
        [](const Json& j) -> std::optional<std::map<int, SpectrumFrame>> { return readSpectrumMap(j); }, context,
        std::move(done), ApiClient::kLargeReplyLimit);
}

// --- DiagApi

void DiagApi::brokerStatus(QObject* context, ApiCallback<BrokerStatus> done) const
{
    api_.get<BrokerStatus>(
        QStringLiteral("/api/broker/status"), {}, always(&BrokerStatus::fromJson), context, std::move(done));
}

void DiagApi::onlineDevices(QObject* context, ApiCallback<std::vector<OnlineDevice>> done) const
{
    api_.get<std::vector<OnlineDevice>>(
        QStringLiteral("/api/online-devices/list"), {},
        [](const Json& j) -> std::optional<std::vector<OnlineDevice>> {
            return readRecordList<OnlineDevice>(j, "devices");
        },
        context, std::move(done));
}

void DiagApi::udpSources(QObject* context, ApiCallback<std::vector<UdpSource>> done) const
{
    api_.get<std::vector<UdpSource>>(
        QStringLiteral("/api/udp/sources"), {},
        [](const Json& j) -> std::optional<std::vector<UdpSource>> { return readRecordList<UdpSource>(j, "sources"); },
        context, std::move(done));
}

// --- ConfigApi

void ConfigApi::plugins(QObject* context, ApiCallback<std::vector<PluginMeta>> done) const
{
    api_.get<std::vector<PluginMeta>>(
        QStringLiteral("/api/system/config/plugins"), {},
        [](const Json& j) -> std::optional<std::vector<PluginMeta>> {
            return readRecordList<PluginMeta>(j, "plugins");
        },
        context, std::move(done));
}

void ConfigApi::plugin(const QString& id, QObject* context, ApiCallback<PluginSchema> done) const
{
    api_.get<PluginSchema>(QStringLiteral("/api/system/config/plugin"), { { QStringLiteral("id"), id } },
        always(&PluginSchema::fromJson), context, std::move(done));
}

void ConfigApi::savePlugin(const QString& id, const Json& values, QObject* context, ApiCallback<Json> done) const
{
    Json body = Json::object();
    body["id"] = json::fromQString(id);
    body["values"] = values.is_object() ? values : Json::object();
    api_.post(QStringLiteral("/api/system/config/plugin"), RequestBody::json(body), {}, context, std::move(done));
}

void ConfigApi::files(QObject* context, ApiCallback<std::vector<ConfigFileInfo>> done) const
{
    api_.get<std::vector<ConfigFileInfo>>(
        QStringLiteral("/api/system/config/files"), {},
        [](const Json& j) -> std::optional<std::vector<ConfigFileInfo>> {
            return readRecordList<ConfigFileInfo>(j, "files");
        },
        context, std::move(done));
}

void ConfigApi::rawRead(const QString& name, QObject* context, ApiCallback<QString> done) const
{
    api_.getText(QStringLiteral("/api/system/config/raw"), { { QStringLiteral("name"), name } }, context,
        std::move(done), ApiClient::kLargeReplyLimit);
}

void ConfigApi::rawWrite(const QString& name, const QString& text, QObject* context, ApiCallback<QString> done) const
{
    api_.putText(QStringLiteral("/api/system/config/raw/update"), text, { { QStringLiteral("name"), name } }, context,
        std::move(done), ApiClient::kLargeReplyLimit);
}

void ConfigApi::rawValidate(const QString& name, const QString& text, QObject* context, ApiCallback<QString> done) const
{
    api_.putText(QStringLiteral("/api/system/config/raw/validate"), text, { { QStringLiteral("name"), name } }, context,
        std::move(done), ApiClient::kLargeReplyLimit);
}

} // namespace qx
