#pragma once

#include <systemd/sd-bus.h>

#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <list>
#include <string>
#include <string_view>

namespace ZeltoTouch::Tools {

// What a caller of the control interface may ask for; each is one polkit action of the package
// (Packaging/org.zeltotouch.touch.policy).
enum class ControlAction { Read, Follow, SaveRecording, Tune };

std::string_view polkitActionOf(ControlAction action);

// The user the request's sender connected as; a negative errno when the bus cannot say.
int callerOf(sd_bus_message* request, uid_t& user);

// Decides whether the sender of a request may do what it asks. On the system bus polkit decides
// (root is always allowed, as polkit itself would); on a user's session bus only that user is
// served and polkit is not asked.
class CallerCheck {
public:
    enum class Mode { Polkit, SameUser };
    static constexpr size_t kMaxPending = 32;  // polkit questions waiting for an answer

    // Called once per request: with no refusal when allowed, else with the error to reply.
    using Decision = std::function<void(sd_bus_message* request, const sd_bus_error* refusal)>;

    explicit CallerCheck(Mode mode) : _mode(mode), _ownUser(::geteuid()) {}
    ~CallerCheck();
    CallerCheck(const CallerCheck&) = delete;
    CallerCheck& operator=(const CallerCheck&) = delete;

    // Decides at once or, when polkit is asked, once it answers (on the bus's own thread). A
    // negative errno when the question cannot even be asked, with `error` set to say why.
    int check(sd_bus* bus, sd_bus_message* request, ControlAction action, Decision decided, sd_bus_error* error);

private:
    struct Pending {
        CallerCheck* owner;
        sd_bus_message* request;
        ControlAction action;
        uid_t caller;
        Decision decided;
        sd_bus_slot* slot = nullptr;
        std::list<Pending>::iterator self;
    };

    int askPolkit(sd_bus* bus, sd_bus_message* request, ControlAction action, uid_t caller, Decision decided,
                  sd_bus_error* error);
    static int polkitAnswered(sd_bus_message* reply, void* userdata, sd_bus_error* error);
    void finish(Pending& pending);

    const Mode _mode;
    const uid_t _ownUser;
    std::list<Pending> _pending;
};

}  // namespace ZeltoTouch::Tools
