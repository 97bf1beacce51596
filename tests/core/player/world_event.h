#pragma once
// One thing a recording fake of the Player's parts was asked to do, as a typed record: what
// happened, and the values it happened with.

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include "player/link_id.h"

// clang-format off
#define KR_WORLD_EVENT_KINDS(X)                                                                  \
    X(PlayerCreated)            /* the components were asked for the Player's parts */        \
    X(PartDestroyed)            /* text: "components", "session", "gui", "analytics", "input" */ \
    X(StateActivated)           /* text: the state's name */                                  \
    X(StateDeactivated)         /* text: the state's name */                                  \
    X(StateDestroyed)           /* text: the state's name */                                  \
    X(StateCommand)             /* text: the state's name; number: the GUI command */         \
    X(SessionStarted)           /* number: the launch behaviour */                            \
    X(ManagerReconnected)       /* text: the host; number: the port */                        \
    X(GuiInitialized)                                                                         \
    X(GuiReleased)                                                                            \
    X(HotkeyHintsShown)                                                                       \
    X(LanguageSet)              /* number: the GUILanguage */                                 \
    X(ModalShown)                                                                             \
    X(ModalLook)                /* text: the title; number: the button set; type: the icon */ \
    X(NotificationShown)        /* text: the notice; number: the NotifyIconType */             \
    X(LoaderHidden)                                                                           \
    X(ProgressShown)            /* text: the GUI text; number: the percent */                 \
    X(ModalClosed)                                                                            \
    X(RemainingTimeShown)       /* number: 1 shown, 0 hidden */                               \
    X(LoaderPinned)             /* number: 1 pinned, 0 unpinned */                            \
    X(LoaderProgress)           /* text: the loader's text; number: the percent */            \
    X(LoaderShown)              /* text: the loader's text; number: the percent */            \
    X(LinkConnected)            /* number: the link */                                        \
    X(LinkDisconnected)         /* number: the link */                                        \
    X(MessageSent)              /* number: the link; type: the message type */               \
    X(CloseNoticeSent)                                                                        \
    X(SessionProcessed)                                                                       \
    X(InputDevicesSet)                                                                        \
    X(InputLayoutChanged)       /* text: the locale */                                        \
    X(InputBlocked)             /* number: 1 blocked, 0 unblocked */                          \
    X(InputFlushed)                                                                           \
    X(InputDisconnected)                                                                      \
    X(InputConnectStopped)                                                                    \
    X(StageRun)                 /* text: the stage */                                         \
    X(ParticipantStarted)       /* text: the participant's stage */                           \
    X(ParticipantStopped)       /* text: the participant's stage */                           \
    X(ParticipantDeactivated)   /* text: the participant's stage */                           \
    X(RemainingSecondsSet)      /* number: the seconds on the badge */                        \
    X(LinkInitialized)          /* text: the host; number: the port; type: the link */        \
    X(ControllerAsked)          /* text: the GameControllerHost call; number: its value */    \
    X(TestMark)                 /* text: what the test marked */
// clang-format on

struct WorldEvent {
    enum class Kind {
#define KR_WORLD_EVENT_ENUMERATOR(kind) kind,
        KR_WORLD_EVENT_KINDS(KR_WORLD_EVENT_ENUMERATOR)
#undef KR_WORLD_EVENT_ENUMERATOR
    };

    Kind kind;
    std::string text;
    int64_t number = 0;
    int64_t type = 0;

    bool operator==(const WorldEvent& other) const
    {
        return kind == other.kind && text == other.text && number == other.number && type == other.type;
    }
};

inline const char* kind_name(WorldEvent::Kind kind)
{
    switch (kind) {
#define KR_WORLD_EVENT_NAME(name) \
    case WorldEvent::Kind::name: return #name;
        KR_WORLD_EVENT_KINDS(KR_WORLD_EVENT_NAME)
#undef KR_WORLD_EVENT_NAME
    }
    return "?";
}

// How GoogleTest prints an event in a failure message.
inline void PrintTo(const WorldEvent& event, std::ostream* out)
{
    *out << kind_name(event.kind) << "(\"" << event.text << "\", " << event.number << ", " << event.type << ")";
}

inline WorldEvent happened(WorldEvent::Kind kind, std::string text = {}, int64_t number = 0)
{
    return {kind, std::move(text), number, 0};
}
inline WorldEvent activated(std::string state) { return happened(WorldEvent::Kind::StateActivated, std::move(state)); }
inline WorldEvent deactivated(std::string state)
{
    return happened(WorldEvent::Kind::StateDeactivated, std::move(state));
}
inline WorldEvent state_destroyed(std::string state)
{
    return happened(WorldEvent::Kind::StateDestroyed, std::move(state));
}
inline WorldEvent part_destroyed(std::string part)
{
    return happened(WorldEvent::Kind::PartDestroyed, std::move(part));
}
inline WorldEvent sent(LinkId link, int64_t type)
{
    return {WorldEvent::Kind::MessageSent, {}, connectionId(link), type};
}
