/*
 * Checks how plugin descriptions, their parameter schemas and configuration file entries are read
 * from JSON. Missing members take defaults, and entries of the wrong kind inside the group and
 * parameter lists are skipped, but a few wrong types throw JsonError. The schema tests go on to
 * the reboot question, which is answered from the parameters that were read.
 */
#include "qx_mobile/models/plugin.h"
#include "tests/support/gtest_qt.h"

#include <gtest/gtest.h>

using namespace qx;

namespace {
Json parse(const char* text) { return json::parseStrict(QByteArray(text)); }
} // namespace

// Goes from a complete description to one with an id alone and then to an empty object, to show
// which default each field takes.
TEST(PluginMeta, FieldsAndDefaults)
{
    const PluginMeta full = PluginMeta::fromJson(parse(
        R"({"id":"daq","name":"采集","enable":true,"icon":"tune","view":"tabs","memo":"m","help_url":"/h","group":"g"})"));
    EXPECT_EQ(full.id, QStringLiteral("daq"));
    EXPECT_EQ(full.name, QStringLiteral("采集"));
    EXPECT_TRUE(full.enabled);
    EXPECT_EQ(full.icon, QStringLiteral("tune"));
    EXPECT_EQ(full.view, QStringLiteral("tabs"));
    EXPECT_EQ(full.memo, QStringLiteral("m"));

    // The numeric id becomes text and also serves as the name. The plugin counts as enabled and
    // its view is "form", while the icon stays empty because it has no default.
    const PluginMeta bare = PluginMeta::fromJson(parse(R"({"id":7})"));
    EXPECT_EQ(bare.id, QStringLiteral("7"));
    EXPECT_EQ(bare.name, QStringLiteral("7"));
    EXPECT_TRUE(bare.enabled);
    EXPECT_FALSE(bare.icon.has_value());
    EXPECT_EQ(bare.view, QStringLiteral("form"));

    struct Case {
        const char* json;
        bool enabled;
    };
    // Only a JSON false switches a plugin off; the text "false", 0 and null all leave it on.
    for (const Case& c : { Case { R"({"enable":false})", false }, Case { R"({"enable":"false"})", true },
             Case { R"({"enable":0})", true }, Case { R"({"enable":null})", true } })
        EXPECT_EQ(PluginMeta::fromJson(parse(c.json)).enabled, c.enabled) << c.json;
    EXPECT_EQ(PluginMeta::fromJson(Json::object()).name, QString());
}

// Groups may sit inside a "schema" object or at the top level, and the values are read from beside
// them.
TEST(PluginSchema, GroupsValuesAndParameters)
{
    const PluginSchema wrapped = PluginSchema::fromJson(parse(R"({
        "schema": {"groups": [
            {"id": "g1", "name": "采集", "parameters": [
                {"id": "rate", "name": "采样率", "type": "int", "min": 1, "max": 5000.5, "unit": "Hz", "default": 1000,
                 "step": 5, "readonly": true, "after_save": "none", "memo": "m"},
                {"id": "mode", "type": "enum", "options": ["wl", 2, null], "default": null, "min": "3"},
                "not a parameter"]},
            {"name": "高级", "advanced": true, "parameters": {"id": "x"}},
            5]},
        "groups": [{"name": "ignored"}],
        "values": {"rate": 1000, "mode": "wl"}})"));
    // The inner list has three entries, but the bare 5 is dropped. The outer "groups" is ignored
    // because "schema" is an object with groups of its own.
    ASSERT_EQ(wrapped.groups.size(), 2u);
    EXPECT_EQ(wrapped.groups[0].name, QStringLiteral("采集"));
    EXPECT_FALSE(wrapped.groups[0].advanced);
    EXPECT_TRUE(wrapped.groups[1].advanced);
    // Parameters that are not a list leave the group in place, only empty.
    EXPECT_TRUE(wrapped.groups[1].parameters.empty());
    // The text entry is skipped, so three entries give two parameters.
    ASSERT_EQ(wrapped.groups[0].parameters.size(), 2u);
    const ParamDef& rate = wrapped.groups[0].parameters[0];
    EXPECT_EQ(rate.name, QStringLiteral("采样率"));
    EXPECT_EQ(rate.type, QStringLiteral("int"));
    EXPECT_EQ(rate.min, 1.0);
    EXPECT_EQ(rate.max, 5000.5);
    EXPECT_EQ(rate.unit, QStringLiteral("Hz"));
    EXPECT_EQ(rate.defaultValue, Json(1000));
    EXPECT_TRUE(rate.readonly);
    EXPECT_EQ(rate.afterSave, QStringLiteral("none"));
    const ParamDef& mode = wrapped.groups[0].parameters[1];
    // No name was given, so the id takes its place.
    EXPECT_EQ(mode.name, QStringLiteral("mode"));
    // Options are held as text: 2 becomes "2" and the null is dropped.
    EXPECT_EQ(mode.options, (QStringList { QStringLiteral("wl"), QStringLiteral("2") }));
    // A null default counts as no default, so callers need not tell the two apart.
    EXPECT_FALSE(mode.defaultValue.has_value());
    // The text "3" is not accepted as a limit.
    EXPECT_FALSE(mode.min.has_value());
    EXPECT_EQ(wrapped.values, parse(R"({"rate":1000,"mode":"wl"})"));
    EXPECT_FALSE(wrapped.needsReboot());

    // "schema" is text here and not an object, so the groups at the top level are used.
    const PluginSchema flat
        = PluginSchema::fromJson(parse(R"({"groups":[{"parameters":[{"id":"ip"}]}],"schema":"x"})"));
    ASSERT_EQ(flat.groups.size(), 1u);
    EXPECT_EQ(flat.groups[0].name, QString());
    EXPECT_EQ(flat.groups[0].parameters[0].type, QStringLiteral("string"));
    EXPECT_EQ(flat.groups[0].parameters[0].name, QStringLiteral("ip"));
    // Missing values become an empty object and not null, so keys can be looked up at once.
    EXPECT_TRUE(flat.values.is_object() && flat.values.empty());
    EXPECT_TRUE(PluginSchema::fromJson(parse(R"({"groups":"none","values":null})")).groups.empty());

    // Values that are a list or text, and options given as one text, throw. This is stricter than
    // for groups and parameters, where a wrong type only yields an empty list.
    for (const char* text :
        { R"({"values":[1]})", R"({"values":"a"})", R"({"groups":[{"parameters":[{"id":"m","options":"wl,os"}]}]})" })
        EXPECT_THROW(PluginSchema::fromJson(parse(text)), JsonError) << text;
}

// A reboot is needed when a parameter asks for "reboot" or "restart" after saving. The match is
// case-sensitive, so "Reboot" does not count.
TEST(PluginSchema, NeedsReboot)
{
    struct Case {
        const char* afterSave;
        bool reboot;
    };
    for (const Case& c :
        { Case { "reboot", true }, Case { "restart", true }, Case { "reload", false }, Case { "Reboot", false } }) {
        Json schema = parse(R"({"groups":[{"parameters":[{"id":"a"}]},{"parameters":[{"id":"b"}]}]})");
        // Set on the second group only, so an answer taken from the first group alone would fail.
        schema["groups"][1]["parameters"][0]["after_save"] = c.afterSave;
        EXPECT_EQ(PluginSchema::fromJson(schema).needsReboot(), c.reboot) << c.afterSave;
    }
}

TEST(ConfigFileInfo, Fields)
{
    // With no id the name stands in for it. The size "12" is text and leaves the field empty,
    // while the number 12.8 below is cut to 12.
    const ConfigFileInfo named = ConfigFileInfo::fromJson(parse(R"({"name":"daq.ini","size":"12","ext":"ini"})"));
    EXPECT_EQ(named.id, QStringLiteral("daq.ini"));
    EXPECT_EQ(named.name, QStringLiteral("daq.ini"));
    EXPECT_FALSE(named.size.has_value());
    EXPECT_FALSE(named.readOnly);
    const ConfigFileInfo full
        = ConfigFileInfo::fromJson(parse(R"({"id":3,"name":"a","category":"net","size":12.8,"read_only":true})"));
    EXPECT_EQ(full.id, QStringLiteral("3"));
    EXPECT_EQ(full.category, QStringLiteral("net"));
    EXPECT_EQ(full.size, 12);
    EXPECT_TRUE(full.readOnly);
    const ConfigFileInfo empty = ConfigFileInfo::fromJson(Json::object());
    EXPECT_EQ(empty.id, QString());
    EXPECT_EQ(empty.name, QString());
}
