/*
 * Decides for each request whether its sender may perform a control action. check asks the bus
 * daemon for the sender's uid, then compares it with the service's own user, lets root through, or
 * hands the question to polkit asynchronously. Each polkit question is kept as a Pending entry in
 * a list until the reply arrives; polkitAnswered then calls the request's Decision, and finish
 * removes the entry.
 */
#include "Tools/Control/CallerCheck.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>

#include "Host/Format.h"
#include "Tools/Control/BusNames.h"

namespace ZeltoTouch::Tools {
namespace {

// Passed to polkit only when the request itself allows interactive authorization.
constexpr uint32_t kAllowUserInteraction = 1;            // CheckAuthorization's flag
constexpr uint64_t kInteractiveTimeoutUs = 300'000'000;  // a person typing a password

std::string notAuthorizedError() { return std::string(kErrorPrefix) + "NotAuthorized"; }

std::string_view whatItAllows(ControlAction action) {
    switch (action) {
        case ControlAction::Read:
            return "reading the sensor's settings and statistics";
        case ControlAction::Follow:
            return "following the sensor's events";
        case ControlAction::SaveRecording:
            return "fetching the sensor's recording";
        case ControlAction::Tune:
            return "changing the sensor's settings";
    }
    return "this";
}

int refuse(sd_bus_error* error, const std::string& message) {
    return sd_bus_error_set(error, notAuthorizedError().c_str(), message.c_str());
}

}  // namespace

// The bus itself says who sent the request, from the credentials of the sender's connection: no
// need to look the sender's process up in /proc, which the service's sandbox hides.
int callerOf(sd_bus_message* request, uid_t& user) {
    sd_bus_message* reply = nullptr;
    int result = sd_bus_call_method(sd_bus_message_get_bus(request), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "GetConnectionUnixUser", nullptr, &reply, "s",
                                    sd_bus_message_get_sender(request));
    uint32_t uid = 0;
    if (result >= 0) result = sd_bus_message_read_basic(reply, 'u', &uid);
    sd_bus_message_unref(reply);
    if (result >= 0) user = uid;
    return result;
}

std::string_view polkitActionOf(ControlAction action) {
    switch (action) {
        case ControlAction::Read:
            return "org.zeltotouch.touch.read";
        case ControlAction::Follow:
            return "org.zeltotouch.touch.follow";
        case ControlAction::SaveRecording:
            return "org.zeltotouch.touch.save-recording";
        case ControlAction::Tune:
            return "org.zeltotouch.touch.tune";
    }
    return "";
}

// Unreffing each slot drops its pending polkit call, so polkitAnswered is not run afterwards with
// a Pending that no longer exists.
CallerCheck::~CallerCheck() {
    for (Pending& pending : _pending) {
        sd_bus_slot_unref(pending.slot);
        sd_bus_message_unref(pending.request);
    }
}

// Returns 1 when the decision was made or deferred, and the refusal's negative errno otherwise. In
// SameUser mode and for root, decided runs before check returns; otherwise it runs later, from the
// bus's event processing.
int CallerCheck::check(sd_bus* bus, sd_bus_message* request, ControlAction action, Decision decided,
                       sd_bus_error* error) {
    uid_t caller = 0;
    const int result = callerOf(request, caller);
    if (result < 0) return refuse(error, format("could not tell who is asking: %s", std::strerror(-result)));

    if (_mode == Mode::SameUser) {
        if (caller != _ownUser) {
            return refuse(error, format("this service on a session bus serves only its own user (uid %u), not uid %u",
                                        _ownUser, caller));
        }
        decided(request, nullptr);
        return 1;
    }
    if (caller == 0) {
        decided(request, nullptr);
        return 1;
    }
    return askPolkit(bus, request, action, caller, std::move(decided), error);
}

int CallerCheck::askPolkit(sd_bus* bus, sd_bus_message* request, ControlAction action, uid_t caller, Decision decided,
                           sd_bus_error* error) {
    // Caps how many requests can hold a Pending entry at once. Beyond kMaxPending the caller gets
    // a Busy error at once rather than a refusal.
    if (_pending.size() >= kMaxPending) {
        return sd_bus_error_set(error, (std::string(kErrorPrefix) + "Busy").c_str(),
                                "too many requests are waiting for polkit; try again");
    }
    const bool interactive = sd_bus_message_get_allow_interactive_authorization(request) > 0;
    sd_bus_message* question = nullptr;
    int result = sd_bus_message_new_method_call(bus, &question, "org.freedesktop.PolicyKit1",
                                                "/org/freedesktop/PolicyKit1/Authority",
                                                "org.freedesktop.PolicyKit1.Authority", "CheckAuthorization");
    const std::string actionID(polkitActionOf(action));
    if (result >= 0) {
        // The subject is the sender's bus name. The empty details dictionary, the flags and the
        // empty cancellation id complete CheckAuthorization's arguments.
        result = sd_bus_message_append(question, "(sa{sv})sa{ss}us", "system-bus-name", 1, "name", "s",
                                       sd_bus_message_get_sender(request), actionID.c_str(), 0,
                                       interactive ? kAllowUserInteraction : 0u, "");
    }
    // The entry is added before the call so that its address can serve as the callback's userdata.
    // A std::list keeps that address valid while other entries come and go, and self lets finish
    // erase the entry directly.
    _pending.push_back({this, sd_bus_message_ref(request), action, caller, std::move(decided), nullptr, {}});
    Pending& pending = _pending.back();
    pending.self = std::prev(_pending.end());
    if (result >= 0) {
        result = sd_bus_call_async(bus, &pending.slot, question, &CallerCheck::polkitAnswered, &pending,
                                   interactive ? kInteractiveTimeoutUs : 0);
    }
    sd_bus_message_unref(question);
    // If building or sending the question failed, the entry is taken back out so that no callback
    // can find it.
    if (result < 0) {
        sd_bus_message_unref(pending.request);
        _pending.erase(pending.self);
        return refuse(error,
                      format("could not ask polkit whether %s is allowed: %s", actionID, std::strerror(-result)));
    }
    return 1;
}

// Runs from sd-bus when polkit replies or the call times out. A timeout arrives as an error reply
// and is reported like any other polkit failure.
int CallerCheck::polkitAnswered(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    Pending& pending = *static_cast<Pending*>(userdata);
    const std::string actionID(polkitActionOf(pending.action));
    sd_bus_error refusal{};  // SD_BUS_ERROR_NULL, without its C compound literal
    if (const sd_bus_error* failure = sd_bus_message_get_error(reply)) {
        refuse(&refusal, format("polkit could not decide whether uid %u may use %s: %s", pending.caller, actionID,
                                failure->message ? failure->message : failure->name));
    } else {
        int authorized = 0, challenge = 0;
        int result = sd_bus_message_enter_container(reply, 'r', "bba{ss}");
        if (result >= 0) result = sd_bus_message_read(reply, "bb", &authorized, &challenge);
        if (result < 0) {
            refuse(&refusal, format("polkit gave an answer that could not be read: %s", std::strerror(-result)));
        } else if (!authorized && challenge) {
            // Polkit would allow this after authentication, so the message tells the caller where
            // that authentication can take place.
            refuse(&refusal, format("%s (polkit action %s) needs authentication as an administrator; run the "
                                    "command as root, or where a polkit authentication agent runs",
                                    whatItAllows(pending.action), actionID));
        } else if (!authorized) {
            refuse(&refusal, format("polkit does not allow uid %u %s (polkit action %s)", pending.caller,
                                    whatItAllows(pending.action), actionID));
        }
    }
    // decided is called before finish, because finish erases pending, after which neither it nor
    // anything it holds may be touched. The refusal is freed in between, since decided only
    // borrows it.
    pending.decided(pending.request, sd_bus_error_is_set(&refusal) ? &refusal : nullptr);
    sd_bus_error_free(&refusal);
    pending.owner->finish(pending);
    return 0;
}

void CallerCheck::finish(Pending& pending) {
    sd_bus_slot_unref(pending.slot);
    sd_bus_message_unref(pending.request);
    _pending.erase(pending.self);
}

}  // namespace ZeltoTouch::Tools
