// Fuzzes the client check with what the share actions rely on: an accepted
// client list holds nothing that exportfs reads as an option, a comment, a
// quote or the end of the line, and its export line gives every client the
// share's own options and nothing else, whatever the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/clients.hpp"
#include "core/export_line.hpp"
#include "core/text.hpp"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

constexpr std::string_view options = "(rw,sync,all_squash,no_subtree_check,anonuid=1000,anongid=1010)";

void check_accepted(std::string_view text) {
    const auto clients = velmora::split_clients(text);
    for (std::string_view client : clients) {
        require(!client.empty() && client.size() <= velmora::max_client_length && client[0] != '-');
        for (char c : client) {
            auto b = static_cast<unsigned char>(c);
            require(b > 0x20 && b < 0x7F);
            require(std::string_view("()\"',=#\\").find(c) == std::string_view::npos);
        }
    }

    // The line reads back as the path, then each client with exactly the
    // share's options.
    const std::string line = velmora::export_line({"/srv/p", text, "rw", "sync", "all_squash", "1000", "1010"});
    const auto fields = velmora::split(line, ' ');
    require(fields[0] == "/srv/p");
    if (clients.empty()) {
        require(fields.size() == 2 && fields[1] == options);
        return;
    }
    require(fields.size() == clients.size() + 1);
    for (std::size_t i = 0; i < clients.size(); ++i)
        require(fields[i + 1] == std::string(clients[i]) + std::string(options));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    bool all = true;
    for (std::string_view client : velmora::split_clients(text)) all = all && velmora::is_client(client);
    require(velmora::is_client_list(text) == all);
    if (all) check_accepted(text);
    // Each piece alone, so that single clients are tried at every length too.
    if (velmora::is_client(text)) require(velmora::split_clients(text).size() == 1);
    return 0;
}
