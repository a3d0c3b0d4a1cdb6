/*
 * Describes the HTTP API as one JSON tree, built on the first request for it and shared from then
 * on. Small helpers return fragments (a schema, an answer, a parameter), and Build puts them
 * together into paths and components. The channel, module and maintenance parts are looped from
 * the tables in Resources, so a new row there shows up here by itself. The other paths, the status
 * codes and the Line, Health and Problem schemas are written by hand and have to be changed along
 * with the code that answers them.
 */
#include "http/OpenApi.h"

#include <string>

#include "corvane/facts.hpp"
#include "http/Resources.h"

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "unknown"
#endif

namespace corvane::gateway {

using nlohmann::json;

namespace {

// The name must be a key of `schemas` in Build; nothing checks it, and a misspelt one leaves a
// reference that leads nowhere.
json Ref(const char* name) { return {{"$ref", std::string("#/components/schemas/") + name}}; }

json Range(const Value& value) { return {{"type", "integer"}, {"minimum", value.min}, {"maximum", value.max}}; }

// Two schemas from one table. The partial one is the body a PATCH takes, with each field optional
// and never null; the full one is the channel as answered, where a value not read yet is null and
// the channel's number is added.
json ChannelSchema(bool partial) {
  json properties = json::object();
  for (const ChannelField& field : ChannelFields()) {
    json type = field.boolean ? json{{"type", "boolean"}} : Range(field.value());
    // The full form takes only the type's name and pairs it with null, for example ["integer",
    // "null"]. That drops the limits, so they are put back below; minimum and maximum apply to
    // numbers only and let null through.
    properties[field.name] = partial ? type : json{{"type", json::array({type["type"], "null"})}};
    if (!partial && !field.boolean) {
      properties[field.name]["minimum"] = field.value().min;
      properties[field.name]["maximum"] = field.value().max;
    }
  }
  // Matches ParseChannel, which refuses a name that is not in the table. "channel" is no table
  // field, so the partial schema must not offer it either: in a PATCH the path or the place in the
  // array says which channel is meant.
  json schema = {{"type", "object"}, {"additionalProperties", false}};
  if (!partial) {
    properties["channel"] = {{"type", "integer"}, {"minimum", 0}, {"maximum", 3}};
    schema["required"] = json::array({"channel"});
  }
  schema["properties"] = properties;
  return schema;
}

// Mirrors ModuleJson: the table's values and the age may be null, while line, id, answering and
// the four channels are always there.
json ModuleSchema() {
  const json nullableInteger = {{"type", json::array({"integer", "null"})}};
  json properties = {{"line", {{"type", "integer"}, {"minimum", 1}}},
                     {"id", {{"type", "integer"}, {"minimum", CORVANE_FIRST_MODULE_ID}, {"maximum", CORVANE_LAST_MODULE_ID}}},
                     {"answering", {{"type", "boolean"}}},
                     {"age_ms", nullableInteger},
                     {"channels", {{"type", "array"}, {"items", Ref("Channel")}, {"minItems", 4}, {"maxItems", 4}}}};
  for (const ModuleField& field : ModuleFields()) {
    if (!field.group) {
      properties[field.name] = nullableInteger;
      continue;
    }
    // The first field of a group creates the nested object and later ones add to it: "board" makes
    // "manufacturing", then "version" joins its properties. Setting the type again each time
    // changes nothing.
    json& group = properties[field.group];
    group["type"] = "object";
    group["properties"][field.name] = nullableInteger;
  }
  return {{"type", "object"}, {"properties", properties}, {"required", json::array({"line", "id", "answering", "channels"})}};
}

json Answer(const char* description, const json& schema) {
  return {{"description", description}, {"content", {{"application/json", {{"schema", schema}}}}}};
}

// The errors every write may answer with.
json WriteErrors(json responses) {
  // These are added to the responses the caller passes in, so a call supplies the success answer
  // and whatever is special to it, such as the 409 of the maintenance writes. A code given in both
  // places would end up with the text from here.
  const char* errors[][2] = {{"400", "bad JSON or an unknown field"}, {"401", "a token is needed"},
                             {"403", "read-only, maintenance not allowed, or a refused origin"},
                             {"404", "an unknown line or module"}, {"413", "a body above 4 KiB"},
                             {"415", "not application/json"}, {"422", "a value out of range"},
                             {"503", "the line is lost or starting"}, {"504", "the module did not answer"},
                             {"502", "the module's answer was refused"}};
  // OpenAPI 3.1 lets a description beside $ref take the place of the referenced one, so each
  // status has its own text and still shares the Problem body.
  for (auto& [code, text] : errors) responses[code] = {{"$ref", std::string("#/components/responses/Problem") }, {"description", text}};
  return responses;
}

// Takes the base by value, so readErrors stays as it is for the next path; a key present in both
// takes its value from `more`.
json With(json base, const json& more) {
  base.update(more);
  return base;
}

// OpenAPI names operations in lower case, while the table holds "POST" and "PUT". The shift is
// right for the letters A to Z only, so a method in the table must be written in capitals: "PUT"
// becomes "put".
std::string Lower(const char* method) {
  std::string text = method;
  for (char& c : text) c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// OpenAPI demands "required": true for a parameter in the path, so it is fixed here and not left
// to the caller.
json Parameter(const char* name, const char* description, int min, int max) {
  return {{"name", name}, {"in", "path"}, {"required", true}, {"description", description},
          {"schema", {{"type", "integer"}, {"minimum", min}, {"maximum", max}}}};
}

json Body(const json& schema) {
  return {{"required", true}, {"content", {{"application/json", {{"schema", schema}}}}}};
}

json Build() {
  const json line = Parameter("n", "the line, numbered from 1 in the order given", 1, 999);
  const json module = Parameter("id", "the module ID", CORVANE_FIRST_MODULE_ID, CORVANE_LAST_MODULE_ID);
  const json channel = Parameter("ch", "the channel", 0, 3);
  // Shared by the GET paths below a line; each adds its own 200 through With.
  const json readErrors = {{"404", {{"$ref", "#/components/responses/Problem"}}},
                           {"503", {{"$ref", "#/components/responses/Problem"}}}};
  json paths;
  paths["/api/v1/lines"]["get"] = {{"summary", "Every line"},
                                    {"responses", {{"200", Answer("the lines", {{"type", "array"}, {"items", Ref("Line")}})}}}};
  // Parameters given beside the operations hold for each operation of the path, so get and patch
  // need not repeat them. Their names must match the braces in the path.
  paths["/api/v1/lines/{n}"] = {{"parameters", {line}},
                                {"get", {{"summary", "One line"}, {"responses", With(readErrors, {{"200", Answer("the line", Ref("Line"))}})}}}};
  paths["/api/v1/lines/{n}/modules"] = {
      {"parameters", {line}},
      {"get", {{"summary", "The modules of a line, by ID"},
               {"responses", With(readErrors, {{"200", Answer("the modules", {{"type", "array"}, {"items", Ref("Module")}})}})}}}};
  paths["/api/v1/lines/{n}/modules/{id}"] = {
      {"parameters", {line, module}},
      {"get", {{"summary", "A module, from the image"}, {"responses", With(readErrors, {{"200", Answer("the module", Ref("Module"))}})}}},
      {"patch", {{"summary", "Four channels at once; a value all four set goes out as one all-channel frame where there is one"},
                 {"requestBody", Body({{"type", "object"},
                                       {"additionalProperties", false},
                                       {"required", json::array({"channels"})},
                                       {"properties", {{"channels", {{"type", "array"}, {"items", Ref("ChannelChange")}, {"minItems", 4}, {"maxItems", 4}}}}}})},
                 {"responses", WriteErrors({{"200", Answer("the module once acknowledged", Ref("Module"))}})}}}};
  paths["/api/v1/lines/{n}/modules/{id}/channels/{ch}"] = {
      {"parameters", {line, module, channel}},
      {"patch", {{"summary", "Set some of a channel's values; nothing is sent if one is out of range"},
                 {"requestBody", Body(Ref("ChannelChange"))},
                 {"responses", WriteErrors({{"200", Answer("the channel once acknowledged", Ref("Channel"))}})}}}};
  paths["/api/v1/lines/{n}/modules/{id}/channels/{ch}/strobe"] = {
      {"parameters", {line, module, channel}},
      {"post", {{"summary", "One strobe pulse"}, {"responses", WriteErrors({{"200", Answer("the channel", Ref("Channel"))}})}}}};
  // One operation for each row. The row {"module-id", "PUT", "module_id", "id"} becomes "put"
  // under .../modules/{id}/module-id, with a body that must hold "id" within the range of
  // module_id.
  for (const MaintenanceWrite& what : MaintenanceWrites()) {
    json operation = {{"summary", std::string("Maintenance (--allow-maintenance): ") + what.valueName},
                      {"responses", WriteErrors({{"200", Answer("the module", Ref("Module"))}, {"409", {{"$ref", "#/components/responses/Problem"}}}})}};
    // A trigger has no body field and so gets no requestBody. For the others the limits come from
    // the value itself, and valueName must be one that FindValue knows.
    if (what.bodyField)
      operation["requestBody"] = Body({{"type", "object"},
                                       {"additionalProperties", false},
                                       {"required", json::array({what.bodyField})},
                                       {"properties", {{what.bodyField, Range(*FindValue(what.valueName))}}}});
    // The path item is looked up and not replaced, so two rows with the same path and different
    // methods would share it.
    json& path = paths[std::string("/api/v1/lines/{n}/modules/{id}/") + what.path];
    path["parameters"] = {line, module};
    path[Lower(what.method)] = operation;
  }
  paths["/api/v1/events"]["get"] = {
      {"summary", "Server-Sent Events: the whole state first, then `module` on an image change and `line` on a state change; a comment every 15 s"},
      {"responses", {{"200", {{"description", "the stream"}, {"content", {{"text/event-stream", {{"schema", {{"type", "string"}}}}}}}}}}}};
  paths["/api/v1/openapi.json"]["get"] = {{"summary", "This document"},
                                           {"responses", {{"200", Answer("the document", {{"type", "object"}})}}}};
  paths["/metrics"]["get"] = {{"summary", "Prometheus metrics"},
                              {"responses", {{"200", {{"description", "text format 0.0.4"}, {"content", {{"text/plain", {{"schema", {{"type", "string"}}}}}}}}}}}};
  paths["/healthz"]["get"] = {{"summary", "200 when every line is served, else 503"},
                              {"responses", {{"200", Answer("every line served", Ref("Health"))}, {"503", Answer("a line is starting or lost", Ref("Health"))}}}};

  json schemas;
  // The states listed are the words LineState returns; a new word there has to be added here as
  // well.
  schemas["Line"] = {{"type", "object"},
                     {"required", json::array({"line", "port", "baud", "modbus", "state", "modules"})},
                     {"properties", {{"line", {{"type", "integer"}, {"minimum", 1}}},
                                     {"port", {{"type", "string"}}},
                                     {"baud", {{"type", "integer"}}},
                                     {"modbus", {{"type", "string"}}},
                                     {"state", {{"enum", json::array({"starting", "serving", "lost"})}}},
                                     {"modules", {{"type", "array"}, {"items", {{"type", "integer"}, {"minimum", CORVANE_FIRST_MODULE_ID}, {"maximum", CORVANE_LAST_MODULE_ID}}}}}}}};
  schemas["Channel"] = ChannelSchema(false);
  schemas["ChannelChange"] = ChannelSchema(true);
  schemas["Module"] = ModuleSchema();
  schemas["Health"] = {{"type", "object"}, {"properties", {{"status", {{"enum", json::array({"ok", "degraded"})}}}, {"lines", {{"type", "array"}}}}}};
  schemas["Problem"] = {{"type", "object"},
                        {"required", json::array({"type", "title", "status", "detail"})},
                        {"properties", {{"type", {{"type", "string"}, {"format", "uri"}}},
                                        {"title", {{"type", "string"}}},
                                        {"status", {{"type", "integer"}}},
                                        {"detail", {{"type", "string"}}}}}};
  // The entries under security are alternatives. The empty object stands for no credentials and
  // the other for the bearer token, since the gateway may run with or without one.
  return {{"openapi", "3.1.0"},
          {"info", {{"title", "corvane-gateway"}, {"version", CORVANE_VERSION},
                    {"description", "The controller lines of a corvane-gateway: read from its image, written through its lines."}}},
          {"paths", paths},
          {"components", {{"schemas", schemas},
                          {"responses", {{"Problem", {{"description", "an error (RFC 9457)"},
                                                      {"content", {{"application/problem+json", {{"schema", Ref("Problem")}}}}}}}}},
                          {"securitySchemes", {{"token", {{"type", "http"}, {"scheme", "bearer"}}}}}}},
          {"security", json::array({json::object(), {{"token", json::array()}}})}};
}

}  // namespace

// The static is initialised once even when several threads ask at the same time, and nothing
// changes it afterwards. The reference therefore stays valid until the program ends, and callers
// need no lock.
const json& OpenApiDocument() {
  static const json document = Build();
  return document;
}

}  // namespace corvane::gateway
