/*
 * Turns a request body into a TSL UMD v3.1 record or a v5 compose message by parsing the JSON and
 * binding named members to struct fields through jsonbind member tables. Each table is a
 * function-local static, built on its first call and shared after that. The v5 table binds
 * "Displays" with its own reader, which applies the display table to every element of the list.
 * bindBody joins parsing and binding and gives back either the record or the failure text.
 */
#include "route/umd_body.h"

#include "route/jsonbind.h"

#include <vector>

namespace corvane::route {

namespace json = boost::json;
namespace v31 = tlsumd::v31;
namespace v5 = tlsumd::v5;

namespace {

using jsonbind::Field;
using jsonbind::Member;

const std::vector<Member<v31::UMD>>& umdMembers() {
  static const std::vector<Member<v31::UMD>> members = {
      Field("IP", &v31::UMD::IP),
      Field("Port", &v31::UMD::Port),
      Field("Version", &v31::UMD::Version),
      Field("Address", &v31::UMD::Address),
      Field("Brightness", &v31::UMD::Brightness),
      Field("Label", &v31::UMD::Label),
      Field("T1", &v31::UMD::T1),
      Field("T2", &v31::UMD::T2),
      Field("T3", &v31::UMD::T3),
      Field("T4", &v31::UMD::T4),
  };
  return members;
}

const std::vector<Member<v5::DisplayMessage>>& displayMembers() {
  static const std::vector<Member<v5::DisplayMessage>> members = {
      Field("Index", &v5::DisplayMessage::Index),
      Field("Brightness", &v5::DisplayMessage::Brightness),
      Field("RH", &v5::DisplayMessage::RH),
      Field("LH", &v5::DisplayMessage::LH),
      Field("TXT", &v5::DisplayMessage::TXT),
      Field("Label", &v5::DisplayMessage::Label),
  };
  return members;
}

const std::vector<Member<v5::ComposeMessage>>& composeMembers() {
  static const std::vector<Member<v5::ComposeMessage>> members = {
      Field("IP", &v5::ComposeMessage::IP),
      Field("Port", &v5::ComposeMessage::Port),
      Field("Unicode", &v5::ComposeMessage::Unicode),
      Field("Screen", &v5::ComposeMessage::Screen),
      {"Displays",
       [](const json::value& v, v5::ComposeMessage& m) {
         // Each list element is bound through displayMembers into `m.Displays`.
         return jsonbind::ReadRecordList<v5::DisplayMessage>(v, displayMembers(), m.Displays);
       }},
      Field("Stream", &v5::ComposeMessage::Stream),
  };
  return members;
}

template <class Record>
boost::system::result<Record, std::string> bindBody(std::string_view body,
                                                    const std::vector<Member<Record>>& members) {
  using Result = boost::system::result<Record, std::string>;
  json::value value;
  Record record;
  // BindObject runs only when parsing succeeded, and either failure becomes the error alternative.
  jsonbind::Failure failure = jsonbind::ParseJson(body, true, value);
  if (!failure) failure = jsonbind::BindObject<Record>(value, members, record);
  // in_place_error builds the result's error directly from the failure string.
  if (failure) return Result(boost::system::in_place_error, std::move(*failure));
  return record;
}

}  // namespace

boost::system::result<v31::UMD, std::string> BindUMD(std::string_view body) {
  return bindBody(body, umdMembers());
}

boost::system::result<v5::ComposeMessage, std::string> BindComposeMessage(std::string_view body) {
  return bindBody(body, composeMembers());
}

}  // namespace corvane::route
