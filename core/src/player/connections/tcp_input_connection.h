#pragma once
// The TCP input link ("tcp input", id 3): it opens with the key exchange under the input
// stream's RSA key and carries the input link's initial exchange. TCP_NODELAY on.
// Threading: as AbstractPlayerConnection, the owner being the input service; the init-phase
// flag may be set and read from its different threads.

#include <atomic>
#include <cstdint>
#include <string>

#include "player/connections/base_input_connection.h"

class tcp_input_connection : public base_input_connection {
public:
    tcp_input_connection(SessionHost* host, std::shared_ptr<ConnectionManager> manager,
                         std::shared_ptr<AESCryptoAdapter> adapter, ProtobufMessageCollector::Callback callback,
                         Clock clock = {});

    // Before Connect; ignored (with a warning) while the link is not disconnected.
    void initialize(const std::string& host, uint16_t port);
    // While the initial exchange runs, Process only runs the link's events: no keep-alive.
    void Process() override;
    void set_init_phase(bool init_phase) { mInitPhase = init_phase; }
    bool is_init_phase() const { return mInitPhase; }

    // The TCP link does not scramble: both throw std::logic_error.
    void xort_actual_carriage(uint8_t* bytes, unsigned count, unsigned& carriage) override;
    void xort_at_carriage(uint8_t* bytes, unsigned count, unsigned carriage) override;

private:
    void on_connect();

    std::atomic<bool> mInitPhase{false};
};
