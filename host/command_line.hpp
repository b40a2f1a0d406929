#pragma once

#include <CLI/CLI.hpp>
#include <optional>

#include "host/message.hpp"

namespace host {

// Returns an exit status if the program is done: it has printed its help, or a one-line error.
inline std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
        return std::nullopt;
    } catch (const CLI::Success& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& mistake) {
        return report(app.get_name(), error(mistake.what(), " (see --help)"));
    }
}

}  // namespace host
