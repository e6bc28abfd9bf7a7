// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Single sign-on for the web applications of devserver: a module serving a
// web application checks the "ticket" of an arriving request with
// ValidateServiceTicket (or over HTTP with GET /sso/serviceValidate, see
// mod_sso.cpp).

#include "DevServer.h"

#include <optional>
#include <string>

namespace devserver {

// The account name of a service ticket issued for exactly this service text.
// A ticket is used up by its first validation, valid or not.
std::optional<std::string> ValidateServiceTicket(DevServer &server, const std::string &service,
                                                 const std::string &ticket);

} // namespace devserver
