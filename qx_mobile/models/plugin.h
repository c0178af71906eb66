#pragma once
// The instrument's settings as plugins (list entries, schema, current values) and its configuration files.
#include "qx_mobile/utils/json_util.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace qx {

struct PluginMeta {
    QString id;
    QString name;
    bool enabled = true;
    std::optional<QString> icon;
    QString view = QStringLiteral("form");
    std::optional<QString> memo;
    static PluginMeta fromJson(const Json& obj);
};

struct ParamDef {
    QString id;
    QString name;
    QString type = QStringLiteral("string"); // "bool", "enum", "int", "float" have editors; others are text
    QStringList options;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<QString> unit;
    std::optional<Json> defaultValue;
    bool readonly = false;
    std::optional<QString> afterSave;
    std::optional<QString> memo;
    // Throws JsonError when "options" is not an array.
    static ParamDef fromJson(const Json& obj);
};

struct ParamGroup {
    QString name;
    bool advanced = false;
    std::vector<ParamDef> parameters;
    static ParamGroup fromJson(const Json& obj);
};

struct PluginSchema {
    std::vector<ParamGroup> groups;
    Json values = Json::object(); // parameter id → current value

    // Groups from "schema" when it is an object, else from the reply; "values" always from the reply.
    // Throws JsonError when "values" is not an object or an "options" is not an array.
    static PluginSchema fromJson(const Json& obj);
    // A parameter restarts the instrument after saving.
    bool needsReboot() const;
};

struct ConfigFileInfo {
    QString id;
    QString name;
    std::optional<QString> category;
    std::optional<qint64> size;
    bool readOnly = false;
    static ConfigFileInfo fromJson(const Json& obj);
};

} // namespace qx
