#pragma once
// Start-up: the tool's exec to its main window's first exposure and to "Device in
// servicemode!", against the simulator's pty, with a silent extra port in the scan, and
// with the pty behind ser2net on the loopback; the peers' exec to their window exposed;
// and for every reader the moment the X server maps its window.

#include "perf_readers.h"

#include <optional>
#include <vector>

#ifdef VANTOR_BENCH_XCB
#include <atomic>
#include <mutex>
#include <thread>
#include <xcb/xcb.h>
#endif

namespace vantor::perf {

#ifdef VANTOR_BENCH_XCB
// The top-level windows the X server maps, with the moment each was heard of and its
// owner's _NET_WM_PID. A thread of its own takes the events as they come, so a caller
// busy elsewhere (waiting for a port, say) holds back no figure.
class MapWatch {
public:
    MapWatch() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        const auto select = xcb_change_window_attributes_checked(connection_, screen->root, XCB_CW_EVENT_MASK, &mask);
        if (xcb_generic_error_t* error = xcb_request_check(connection_, select)) {
            std::free(error);
            return;
        }
        const char name[] = "_NET_WM_PID";
        if (xcb_intern_atom_reply_t* atom =
                xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr)) {
            pidAtom_ = atom->atom;
            std::free(atom);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~MapWatch() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        xcb_disconnect(connection_);
    }
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;

    // The child's exec -> its first top-level window mapped; nullopt when none is within `ms`.
    std::optional<double> mappedMs(const Child& child, int ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (thread_.joinable() && Clock::now() < deadline) {
            {
                std::lock_guard lock(mutex_);
                for (const Mapped& mapped : maps_)
                    if (mapped.pid == child.pid() && mapped.us >= child.startUs)
                        return static_cast<double>(mapped.us - child.startUs) / 1000.0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

private:
    struct Mapped {
        pid_t pid;
        long long us;
    };

    void run() {
        const int fd = xcb_get_file_descriptor(connection_);
        while (!stop_ && !xcb_connection_has_error(connection_)) {
            pollfd ready{fd, POLLIN, 0};
            ::poll(&ready, 1, 200);
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                    const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
                    const long long us = MonotonicUs();
                    if (!map->override_redirect)
                        noteOwner(map->window, us);
                }
                std::free(event);
            }
        }
    }
    void noteOwner(xcb_window_t window, long long us) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        if (!reply)
            return;
        if (xcb_get_property_value_length(reply) == 4) {
            std::lock_guard lock(mutex_);
            maps_.push_back({static_cast<pid_t>(*static_cast<const uint32_t*>(xcb_get_property_value(reply))), us});
        }
        std::free(reply);
    }

    xcb_connection_t* connection_;
    xcb_atom_t pidAtom_ = XCB_ATOM_NONE;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Mapped> maps_;
};
#else
// Built without the XCB headers: no window is seen mapped.
class MapWatch {
public:
    std::optional<double> mappedMs(const Child&, int) { return std::nullopt; }
};
#endif

struct StartTimes {
    std::vector<double> exposed, ready, mapped;
};

// How the tool's settings name the simulator's port: the pty itself, or a ser2net on the
// loopback in front of it, serving it as raw TCP or as RFC 2217.
enum class Through { Pty, Tcp, Rfc2217 };

// The tool's start against a device that answers at once; `silentExtra` adds a port that
// never answers to the scan. Its window's size is kept in g_windowSize for the bare window.
void StartOnce(bool silentExtra, StartTimes& times, MapWatch& maps, Through through = Through::Pty);

// A peer's start: its window exposed (only the bare window says when) and mapped.
void PeerStartOnce(Reader reader, StartTimes& times, MapWatch& maps);

// Whether ser2net is installed; without it there is no start through it.
bool Ser2netInstalled();

} // namespace vantor::perf
