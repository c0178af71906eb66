/*
 * Builds the settings model from the instrument's replies: list entries, a schema of groups
 * holding parameters, and configuration files. PluginSchema::fromJson drives the nesting, calling
 * ParamGroup::fromJson for each group and that in turn ParamDef::fromJson for each parameter.
 * Missing texts fall back on defaults and wrong element types are skipped, but a wrongly typed
 * "options" or "values" throws JsonError and ends the whole schema read.
 */
#include "qx_mobile/models/plugin.h"

#include "qx_mobile/models/json_read.h"

namespace qx {

namespace jr = json_read;

namespace {
// A limit sent as text such as "5" counts as no limit; it is not converted.
std::optional<double> numberOnly(const Json& obj, const char* key)
{
    const Json* v = jr::find(obj, key);
    if (v && v->is_number())
        return v->get<double>();
    return std::nullopt;
}

const Json* arrayOnly(const Json& obj, const char* key)
{
    const Json* v = jr::find(obj, key);
    return v && v->is_array() ? v : nullptr;
}
} // namespace

PluginMeta PluginMeta::fromJson(const Json& obj)
{
    PluginMeta m;
    const auto id = jr::text(obj, "id");
    m.id = id.value_or(QString());
    m.name = jr::text(obj, "name").value_or(m.id);
    const Json* enable = jr::find(obj, "enable");
    // Only a literal false disables the plugin. An absent or null member, the text "false" and the
    // number 0 all leave it enabled.
    m.enabled = !(enable && enable->is_boolean() && !enable->get<bool>());
    m.icon = jr::text(obj, "icon");
    m.view = jr::text(obj, "view").value_or(QStringLiteral("form"));
    m.memo = jr::text(obj, "memo");
    return m;
}

ParamDef ParamDef::fromJson(const Json& obj)
{
    ParamDef p;
    p.id = jr::text(obj, "id").value_or(QString());
    p.name = jr::text(obj, "name").value_or(p.id);
    p.type = jr::text(obj, "type").value_or(QStringLiteral("string"));
    if (const Json* options = jr::optionalArray(obj, "options"))
        for (const Json& o : *options)
            if (const auto t = jr::text(o))
                p.options.append(*t);
    p.min = numberOnly(obj, "min");
    p.max = numberOnly(obj, "max");
    p.unit = jr::text(obj, "unit");
    // A null default is the same as none, since find hides it. Other values keep their JSON type.
    if (const Json* d = jr::find(obj, "default"))
        p.defaultValue = *d;
    p.readonly = jr::isTrue(obj, "readonly");
    p.afterSave = jr::text(obj, "after_save");
    p.memo = jr::text(obj, "memo");
    return p;
}

ParamGroup ParamGroup::fromJson(const Json& obj)
{
    ParamGroup g;
    g.name = jr::text(obj, "name").value_or(QString());
    g.advanced = jr::isTrue(obj, "advanced");
    if (const Json* params = arrayOnly(obj, "parameters"))
        for (const Json& e : *params)
            if (e.is_object())
                g.parameters.push_back(ParamDef::fromJson(e));
    return g;
}

PluginSchema PluginSchema::fromJson(const Json& obj)
{
    PluginSchema s;
    const Json* schema = jr::find(obj, "schema");
    // The groups may be wrapped in "schema" or stand directly in the reply. src refers to one of
    // the two without a copy.
    const Json& src = schema && schema->is_object() ? *schema : obj;
    if (const Json* groups = arrayOnly(src, "groups"))
        for (const Json& e : *groups)
            if (e.is_object())
                s.groups.push_back(ParamGroup::fromJson(e));
    if (const Json* values = jr::optionalObject(obj, "values"))
        s.values = *values;
    return s;
}

bool PluginSchema::needsReboot() const
{
    // The match is exact and case-sensitive, and the first parameter found settles it.
    for (const ParamGroup& g : groups)
        for (const ParamDef& p : g.parameters)
            if (p.afterSave == QLatin1String("reboot") || p.afterSave == QLatin1String("restart"))
                return true;
    return false;
}

ConfigFileInfo ConfigFileInfo::fromJson(const Json& obj)
{
    ConfigFileInfo f;
    // The name is read first because the id falls back on it, the reverse of plugins and
    // parameters.
    f.name = jr::text(obj, "name").value_or(QString());
    f.id = jr::text(obj, "id").value_or(f.name);
    f.category = jr::text(obj, "category");
    f.size = jr::numberToInt(obj, "size");
    f.readOnly = jr::isTrue(obj, "read_only");
    return f;
}

} // namespace qx
