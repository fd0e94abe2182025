// Reads the JSON bodies of the UMD send requests into the composers' records.
// Member names are matched without regard to case, unknown members ignored,
// missing members left at zero; a member of the wrong kind ("Port" as a text, a
// text in "Displays", a fraction in an integer) is an error naming the member.
// An empty body reads nothing and is no error. Range checks belong to the
// composers, which clamp.
#pragma once

#include "tlsumd/v3.1/umd.h"
#include "tlsumd/v5/tslumd.h"

#include <boost/system/result.hpp>

#include <string>
#include <string_view>

namespace corvane::route {

boost::system::result<tlsumd::v31::UMD, std::string> BindUMD(std::string_view body);

boost::system::result<tlsumd::v5::ComposeMessage, std::string> BindComposeMessage(
    std::string_view body);

}  // namespace corvane::route
