#pragma once

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <functional>

#include "host/message.hpp"

namespace host {

// Parses the command line, runs `action` and returns the exit status. Whatever goes wrong is one
// line on standard error.
inline int run_command(CLI::App& app, int argc, char** argv,
                       const std::function<Failure()>& action) {
    try {
        app.parse(argc, argv);
        const Failure failure = action();
        return failure ? report(app.get_name(), *failure) : EXIT_SUCCESS;
    } catch (const CLI::Success& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& mistake) {
        return report(app.get_name(), error(mistake.what(), " (see --help)"));
    } catch (const std::bad_alloc&) {
        return report(app.get_name(), {"out of memory"});
    }
}

}  // namespace host
