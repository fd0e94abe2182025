/*
 * Serves a fixed OpenAPI 3.0.3 description of the control API: the device search, reading and
 * patching one screen, and checking screens against a preset, plus the schemas of their answers.
 * The handler writes status 200 and a JSON content type and points the response body at the
 * constant text, so no JSON is built per request.
 */
#include "api/openapi.h"

#include <boost/beast/http/field.hpp>

#include <string_view>

namespace corvane::api {

namespace net = boost::asio;

namespace {

// A raw string literal keeps the JSON readable without escapes. Its limits repeat the code's
// constants as plain text and must be edited by hand when those change: the 2 s search window
// (SearchTiming::window), 16 monitors at once (kCheckMonitorsAtOnce), at most 256 targets
// (kCheckTargetsMax), and screens 1 to 8, which parseTarget enforces. The error statuses mirror
// the replies: 400 from the PATCH checks, 502 and 504 from answerFailedRead, 503 when Send fails.
// DevicesAnswer follows SearchHandler's objects, where identity and address hold the same IP and
// label is empty when none is stored.
constexpr std::string_view kOpenApi = R"json({
  "openapi": "3.0.3",
  "info": {"title": "Corvane control API", "version": "1",
    "description": "Searches the LAN for monitors, reads and changes their settings by field name, and checks screens against a preset. Scripts and controllers send no Origin; a page of another site is refused (403)."},
  "paths": {
    "/api/v1/devices": {
      "get": {
        "summary": "Search for monitors: a broadcast out of every interface, or one address",
        "description": "Gathers answers for about 2 s (a search of one monitor's address ends at its answer), then reads each possible screen of every monitor that answered. One search runs at a time; others wait their turn.",
        "parameters": [
          {"name": "address", "in": "query", "required": false, "description": "a monitor's IPv4 address, or a subnet's broadcast address (10.0.0.255)", "schema": {"type": "string", "example": "10.0.0.3"}}
        ],
        "responses": {
          "200": {"description": "the monitors that answered, by address", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/DevicesAnswer"}}}},
          "400": {"description": "address is not a dotted IPv4 address"},
          "403": {"description": "a page of another site"},
          "503": {"description": "the LAN link is down"}
        }
      }
    },
    "/api/v1/devices/{identity}/screens/{screen}": {
      "parameters": [
        {"name": "identity", "in": "path", "required": true, "description": "the monitor's IPv4 address", "schema": {"type": "string"}},
        {"name": "screen", "in": "path", "required": true, "schema": {"type": "integer", "minimum": 1, "maximum": 8}}
      ],
      "get": {
        "summary": "Read the screen now",
        "responses": {
          "200": {"description": "fields by name and the time of the read", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/ScreenAnswer"}}}},
          "403": {"description": "a page of another site"},
          "404": {"description": "no such path"},
          "502": {"description": "the reply's layout is not known"},
          "504": {"description": "the monitor did not answer"}
        }
      },
      "patch": {
        "summary": "Change the named fields: read, write the commands that carry them, read back",
        "requestBody": {"required": true, "content": {"application/json": {"schema": {"type": "object", "minProperties": 1, "additionalProperties": {"type": "integer", "minimum": 0}}, "example": {"FalseColor": 1, "Brightness": 60}}}},
        "responses": {
          "200": {"description": "the values read back, and the commands written", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/ScreenAnswer"}}}},
          "400": {"description": "a field unknown, left out or out of range (named in the message); nothing written"},
          "403": {"description": "a page of another site"},
          "502": {"description": "the reply's layout is not known"},
          "503": {"description": "the LAN link is down"},
          "504": {"description": "no answer to the first read (nothing written) or to the read back"}
        }
      }
    },
    "/api/v1/presets/{name}/check": {
      "parameters": [
        {"name": "name", "in": "path", "required": true, "description": "the preset's name, percent-encoded", "schema": {"type": "string"}}
      ],
      "post": {
        "summary": "Read the listed screens now and compare each with the preset; nothing is written",
        "description": "Monitors are read side by side (16 at once), the screens of one monitor one after the other. Only the preset's fields that the screen routes offer are compared; the others are listed under notCompared.",
        "requestBody": {"required": true, "content": {"application/json": {"schema": {"$ref": "#/components/schemas/CheckRequest"}, "example": {"targets": [{"identity": "10.0.0.3", "screen": 1}, {"identity": "10.0.0.3", "screen": 2}]}}}},
        "responses": {
          "200": {"description": "one entry per target, in the order listed", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/CheckAnswer"}}}},
          "400": {"description": "the body lists no targets, more than 256, or a target that is no address and screen (named in the message)"},
          "403": {"description": "a page of another site"},
          "404": {"description": "no preset of that name"}
        }
      }
    }
  },
  "components": {"schemas": {
    "ScreenAnswer": {"type": "object", "properties": {
      "message": {"type": "string"},
      "data": {"type": "object", "properties": {
        "identity": {"type": "string"}, "screen": {"type": "integer"}, "deviceId": {"type": "integer"},
        "deviceCode": {"type": "integer"}, "readAt": {"type": "string", "format": "date-time"},
        "fields": {"type": "object", "additionalProperties": {"type": "integer"}},
        "written": {"type": "array", "items": {"type": "string"}}}}}},
    "DevicesAnswer": {"type": "object", "properties": {
      "message": {"type": "string"},
      "data": {"type": "array", "items": {"type": "object", "properties": {
        "identity": {"type": "string"}, "address": {"type": "string"}, "deviceId": {"type": "integer"},
        "deviceCode": {"type": "integer"},
        "screens": {"type": "integer", "description": "how many screens answered a read"},
        "screenNumbers": {"type": "array", "items": {"type": "integer", "minimum": 1, "maximum": 8}},
        "label": {"type": "string", "description": "the label given in the web app; empty when none"}}}}}},
    "CheckRequest": {"type": "object", "required": ["targets"], "properties": {
      "targets": {"type": "array", "minItems": 1, "maxItems": 256, "items": {"type": "object", "required": ["identity", "screen"], "properties": {
        "identity": {"type": "string", "description": "the monitor's IPv4 address"},
        "screen": {"type": "integer", "minimum": 1, "maximum": 8}}}}}},
    "CheckAnswer": {"type": "object", "properties": {
      "message": {"type": "string"},
      "data": {"type": "object", "properties": {
        "preset": {"type": "string"}, "deviceCode": {"type": "integer"},
        "compared": {"type": "array", "items": {"type": "string"}},
        "notCompared": {"type": "array", "items": {"type": "string"}},
        "targets": {"type": "array", "items": {"type": "object", "properties": {
          "identity": {"type": "string"}, "screen": {"type": "integer"},
          "outcome": {"type": "string", "enum": ["matches", "differs", "noAnswer", "otherCode", "unknownLayout"]},
          "deviceId": {"type": "integer"}, "deviceCode": {"type": "integer"},
          "readAt": {"type": "string", "format": "date-time"},
          "differences": {"type": "array", "items": {"type": "object", "properties": {
            "field": {"type": "string"}, "preset": {"type": "integer"},
            "monitor": {"type": "integer", "nullable": true}}}}}}}}}}}
  }}
}
)json";

}  // namespace

// Takes no arguments and captures nothing, because the document never varies; every request gets
// the same bytes.
http::Handler OpenApiHandler() {
  // A coroutine only so that it fits http::Handler; it never suspends, and the trailing co_return
  // is what makes the lambda a coroutine.
  return [](http::Context& ctx) -> net::awaitable<void> {
    ctx.res.result(200);
    // Set here explicitly because the body is handed over as raw text rather than built through
    // Reply and lib::Response.
    ctx.res.set(boost::beast::http::field::content_type, "application/json");
    // staticBody is a view; it stays valid after the handler returns only because kOpenApi has
    // static storage.
    ctx.staticBody = kOpenApi;
    co_return;
  };
}

}  // namespace corvane::api
