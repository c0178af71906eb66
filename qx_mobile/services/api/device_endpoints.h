#pragma once
// Named calls of the instrument's REST interface, one request each through the session's ApiClient.
// Spectra and configuration files may fill the client's large reply limit; every other reply the small one.
#include "qx_mobile/models/auth_session.h"
#include "qx_mobile/models/diag_records.h"
#include "qx_mobile/models/heartbeat.h"
#include "qx_mobile/models/plugin.h"
#include "qx_mobile/models/spectrum_frame.h"
#include "qx_mobile/models/wavelength.h"
#include "qx_mobile/services/api/api_client.h"

#include <map>
#include <vector>

namespace qx {

template <class T> using ApiCallback = ApiClient::Callback<T>;

// The endpoint objects hold the client and nothing else; the client must outlive them.
class AuthApi {
public:
    explicit AuthApi(ApiClient& api)
        : api_(api)
    { }
    void login(const QString& username, const QString& password, QObject* context, ApiCallback<AuthSession> done) const;
    // Yields the new token; never starts a renewal of its own.
    void refresh(const QString& token, QObject* context, ApiCallback<QString> done) const;

private:
    ApiClient& api_;
};

class SystemApi {
public:
    explicit SystemApi(ApiClient& api)
        : api_(api)
    { }
    void info(QObject* context, ApiCallback<SystemInfo> done) const;
    void heartbeat(QObject* context, ApiCallback<Heartbeat> done) const;
    void wavelengthConfig(QObject* context, ApiCallback<WavelengthConfig> done) const;
    void sendDaqCmd(const QString& command, QObject* context, ApiCallback<void> done) const;
    void setWavelengthMode(QObject* context, ApiCallback<void> done) const;
    void setOpticalSpectrumMode(QObject* context, ApiCallback<void> done) const;
    void updateWavelengthRange(qint64 min, qint64 max, QObject* context, ApiCallback<void> done) const;

    // The body of both mode switches, stamped with the given local time.
    static Json modeSwitchBody(qint64 epochMicros);

private:
    ApiClient& api_;
};

class DataApi {
public:
    explicit DataApi(ApiClient& api)
        : api_(api)
    { }
    void wl(QObject* context, ApiCallback<WlFrame> done) const;
    void statsDebug(QObject* context, ApiCallback<QString> done) const;

private:
    ApiClient& api_;
};

class SpectrumApi {
public:
    explicit SpectrumApi(ApiClient& api)
        : api_(api)
    { }
    void channels(QObject* context, ApiCallback<std::vector<int>> done) const;
    // Keyed by the reply's member names, not by the frames' own channel.
    void multiple(
        const std::vector<int>& channels, QObject* context, ApiCallback<std::map<int, SpectrumFrame>> done) const;

private:
    ApiClient& api_;
};

class DiagApi {
public:
    explicit DiagApi(ApiClient& api)
        : api_(api)
    { }
    void brokerStatus(QObject* context, ApiCallback<BrokerStatus> done) const;
    void onlineDevices(QObject* context, ApiCallback<std::vector<OnlineDevice>> done) const;
    void udpSources(QObject* context, ApiCallback<std::vector<UdpSource>> done) const;

private:
    ApiClient& api_;
};

class ConfigApi {
public:
    explicit ConfigApi(ApiClient& api)
        : api_(api)
    { }
    void plugins(QObject* context, ApiCallback<std::vector<PluginMeta>> done) const;
    void plugin(const QString& id, QObject* context, ApiCallback<PluginSchema> done) const;
    // Yields the reply object unchanged.
    void savePlugin(const QString& id, const Json& values, QObject* context, ApiCallback<Json> done) const;
    void files(QObject* context, ApiCallback<std::vector<ConfigFileInfo>> done) const;
    void rawRead(const QString& name, QObject* context, ApiCallback<QString> done) const;
    void rawWrite(const QString& name, const QString& text, QObject* context, ApiCallback<QString> done) const;
    void rawValidate(const QString& name, const QString& text, QObject* context, ApiCallback<QString> done) const;

private:
    ApiClient& api_;
};

// Reply readers of the list calls. A missing or null list member gives an empty list, any other non-array
// throws JsonError; record lists take every object element through fromJson and skip the rest.
std::vector<int> readChannelList(const Json& reply);
std::map<int, SpectrumFrame> readSpectrumMap(const Json& reply, std::optional<qint64> nowUs = std::nullopt);
template <class T> std::vector<T> readRecordList(const Json& reply, const char* member);

} // namespace qx
