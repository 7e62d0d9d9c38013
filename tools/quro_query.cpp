// quro-query: a command-line client of the zmquro library.
//
// It loads the library the way a trading terminal does: by file name at run
// time (zmquro.dll beside the program on Windows, libzmquro.so.1 through the
// program's run path on Linux), with the five functions looked up by their
// plain names. It starts the library on the portals given, runs one gateway
// query or one centre-code resolution, prints the result as a table or as
// JSON, and shuts the library down again. The exit status says which class
// of failure ended it (exit_status.h; --help lists them).
#include <CLI/CLI.hpp>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "exit_status.h"
#include "library.h"
#include "output.h"
#include "platform/platform.h"
#include "query_args.h"
#include "session.h"
#include "terminal_text.h"

#ifndef ZMQURO_LIBRARY_FILE
#error "ZMQURO_LIBRARY_FILE must be set by the build"
#endif
#ifndef ZMQURO_VERSION
#error "ZMQURO_VERSION must be set by the build"
#endif

namespace {

using quroquery::kExitUsage;

constexpr const char* kDescription =
    "quro-query: ask zmquro which trading gateways a customer should use.\n"
    "Starts the library on the portals given, runs one query (or, with --restore,\n"
    "one centre-code resolution) and prints the gateways, best first. The library\n"
    "keeps the customer's centre-code file (named by the customer number) in the\n"
    "working directory: the current one, or the one --workdir names. Its run log\n"
    "is always on, read back for -v and to explain a failure; --log keeps it as\n"
    "zmqurolog.txt in the working directory.";

void defineOptions(CLI::App& app, quroquery::RawOptions& raw, quroquery::Options& o) {
    app.set_version_flag("-V,--version", "quro-query (zmquro) " ZMQURO_VERSION,
                         "print the zmquro release this quro-query belongs to");
    app.add_option("-p,--portal", raw.portals,
                   "portal ADDRESS:PORT or [IPV6]:PORT, numeric; 1 to 16 times, in any\n"
                   "order (the library times them at start-up and asks the fastest first)")
        ->type_name("ADDR:PORT");
    app.add_option("-c,--customer", raw.customer, "customer number")->type_name("NO");
    app.add_option("-x,--proxy", raw.proxy,
                   "socks4://HOST:PORT, socks5://[USER@]HOST:PORT or http://[USER@]HOST:PORT,\n"
                   "HOST a numeric IPv4 address or [IPv6]; the password comes from\n"
                   "QURO_PROXY_PASSWORD or a prompt without echo")
        ->type_name("URL");
    app.add_option("-t,--type", raw.type, "gateway type (default 2)")->type_name("N");
    app.add_option("--family", raw.family,
                   "ipv4 (default) or ipv6: the address family the portal is asked to list\n"
                   "gateways of. It is sent to the portal, which chooses; the library does\n"
                   "not filter what comes back")
        ->type_name("FAMILY");
    app.add_option("-T,--timeout", raw.timeout,
                   "time-out in ms for each connection attempt and each reply (default\n"
                   "3000); the library rounds it to 1000 (up to 1000), 2000 (1001 to 2999)\n"
                   "or 3000 (3000 and more). A whole answer gets 4 times that; a query that\n"
                   "tries several portals and gateways can take many times it")
        ->type_name("MS");
    app.add_flag("--fresh", o.fresh, "resolve the customer's trading-centre code afresh");
    app.add_flag("-r,--restore", o.restore,
                 "only resolve and save the customer's trading-centre code (QURO_RestoralContext)");
    app.add_option("--producer", raw.producer, "one-character producer identifier")->type_name("C");
    app.add_option("-C,--workdir", o.workdir,
                   "the working directory of the library: its centre-code files go there,\n"
                   "and the run log too with --log (default: the current directory)")
        ->type_name("DIR");
    app.add_flag("-l,--log", o.keepLog, "keep the run log zmqurolog.txt in the working directory");
    app.add_flag("-j,--json", o.json, "print JSON instead of a table");
    app.add_flag("-v,--verbose", o.verbose,
                 "also say, on standard error, which portal answered, the centre code and\n"
                 "where it came from, and how long each step took (read from the run log)");
    app.add_option("--library", o.library,
                   "the library file to load (default " ZMQURO_LIBRARY_FILE
                   "). A name without a\n"
                   "folder is taken on Windows from quro-query's own folder, never from the\n"
                   "current directory, and on Linux through quro-query's run path or the\n"
                   "library path")
        ->type_name("FILE");
    app.footer(
        "Environment:\n  QURO_PROXY_PASSWORD  the proxy password (never on the command line)\n\n" +
        quroquery::exitStatusHelp());
    // Every message of the parser reads like the tool's own.
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return std::string("quro-query: ") + e.what() + "\nRun with --help for more information.\n";
    });
}

int usage(const std::string& why) {
    quroquery::printError(why);
    std::fprintf(stderr, "Run with --help for more information.\n");
    return kExitUsage;
}

int run(int argc, char** argv) {
    CLI::App app{kDescription, "quro-query"};
    quroquery::RawOptions raw;
    quroquery::Options o;
    o.library = ZMQURO_LIBRARY_FILE;
    defineOptions(app, raw, o);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : kExitUsage;
    }
    raw.typeGiven = app.count("--type") > 0;
    raw.familyGiven = app.count("--family") > 0;
    raw.timeoutGiven = app.count("--timeout") > 0;
    if (app.count("--customer") == 0) return usage("--customer is required");
    const std::string why = quroquery::checkOptions(raw, &o);
    if (!why.empty()) return usage(why);

    // Loaded before the working directory changes, so that a relative
    // --library names a file from where the tool was started.
    quroquery::Library lib;
    std::string failure;
    if (!quroquery::loadLibrary(o.library, &lib, &failure)) {
        quroquery::printError(failure);
        return quroquery::kExitNoLibrary;
    }
    if (!o.workdir.empty()) {
        std::error_code ec;
        std::filesystem::current_path(o.workdir, ec);
        if (ec) return usage("--workdir " + o.workdir + ": " + ec.message());
    }
    // The module stays loaded: library threads (the speed probe's) may still
    // be finishing, and the process ends right after.
    return quroquery::runSession(lib, o);
}

}  // namespace

int main(int argc, char** argv) {
    plat::consoleUseUtf8();
    quroquery::chooseTerminal(quroquery::terminalIsUtf8());
    // No exception leaves the tool: what is left of its output stays valid,
    // and the status says it failed.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        quroquery::printError(std::string("internal error: ") + e.what());
    } catch (...) {
        quroquery::printError("internal error");
    }
    return quroquery::kExitOther;
}
