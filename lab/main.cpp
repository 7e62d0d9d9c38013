// quro-lab: a portal and gateway server on loopback for tests, demos and
// integrators.
//
//   quro-lab --config FILE [--verbose]        serve the scenario in FILE
//   quro-lab --control ADDRESS:PORT [--verbose] serve scenarios set up over TCP
//   quro-lab --help | --version
//
// Prints one line per listener ("portal 0 127.0.0.1:47001", "portal 2
// [::1]:47003", or "control 127.0.0.1:PORT") once everything listens, then
// runs until SIGINT or SIGTERM. Exit status: 0 after a signal, 1 when the scenario or a listener
// fails, 2 on a usage error.
#include <asio.hpp>
#include <cstdio>
#include <cstring>
#include <string>

#include "lab/config.h"
#include "lab/control.h"
#include "lab/lab.h"
#include "lab/log.h"

namespace {

const char kUsage[] =
    "usage: quro-lab --config FILE [--verbose]\n"
    "       quro-lab --control ADDRESS:PORT [--verbose]\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// The text the man page is made from (help2man): options, then the output
// and the exit statuses.
int help() {
    std::fputs(
        "Usage: quro-lab --config FILE [--verbose]\n"
        "       quro-lab --control ADDRESS:PORT [--verbose]\n"
        "\n"
        "Serves portals and gateways on loopback for tests, demos and integrators.\n"
        "\n"
        "Options:\n"
        "  --config FILE          serve the scenario in FILE (JSON; the shipped one is\n"
        "                         share/zmquro/default.json)\n"
        "  --control ADDRESS:PORT\n"
        "                         serve scenarios that tests set up over TCP\n"
        "  --verbose              log every connection and request on standard error\n"
        "  -h, --help             print this help and exit\n"
        "  -V, --version          print the zmquro release and exit\n"
        "\n"
        "Prints one line per listener (\"portal 0 127.0.0.1:47001\", \"portal 2\n"
        "[::1]:47003\" or \"control 127.0.0.1:PORT\") once everything listens, then\n"
        "runs until SIGINT or SIGTERM.\n"
        "\n"
        "Exit status:\n"
        "  0  stopped by a signal\n"
        "  1  the scenario or a listener failed\n"
        "  2  usage error\n",
        stdout);
    return 0;
}

// "127.0.0.1:9000", "::1:9000" or "[::1]:9000".
bool splitHostPort(const std::string& s, std::string* host, int* port) {
    std::size_t colon = s.rfind(':');
    if (colon == std::string::npos || colon + 1 >= s.size() || colon + 6 < s.size()) return false;
    std::string p = s.substr(colon + 1);
    if (p.find_first_not_of("0123456789") != std::string::npos) return false;
    *port = std::stoi(p);
    *host = s.substr(0, colon);
    if (host->size() >= 2 && host->front() == '[' && host->back() == ']') {
        *host = host->substr(1, host->size() - 2);
    }
    return *port <= 65535 && !host->empty();
}

// "ADDRESS:PORT" as the user pastes it into quro-query --portal: an IPv6
// address in brackets ("[::1]:47001").
std::string pasteable(const std::string& hostPort) {
    const std::size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos || hostPort.find(':') == colon) return hostPort;
    return "[" + hostPort.substr(0, colon) + "]" + hostPort.substr(colon);
}

// Installed before anything is printed, so that a signal sent as soon as
// the listeners are announced already stops the lab cleanly.
class SignalWait {
public:
    SignalWait() : signals_(ioc_, SIGINT, SIGTERM) {
        signals_.async_wait([](const asio::error_code&, int) {});
    }
    void wait() { ioc_.run(); }

private:
    asio::io_context ioc_{1};
    asio::signal_set signals_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string configPath, control;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--config" && i + 1 < argc) {
            configPath = argv[++i];
        } else if (a == "--control" && i + 1 < argc) {
            control = argv[++i];
        } else if (a == "--verbose") {
            qurolab::setVerbose(true);
        } else if (a == "-h" || a == "--help") {
            return help();
        } else if (a == "-V" || a == "--version") {
            std::printf("quro-lab (zmquro) %s\n", ZMQURO_VERSION);
            return 0;
        } else {
            return usage();
        }
    }
    if (configPath.empty() == control.empty()) return usage();

    SignalWait signals;
    std::string error;
    if (!control.empty()) {
        std::string host;
        int port = 0;
        if (!splitHostPort(control, &host, &port)) {
            std::fprintf(stderr, "quro-lab: --control %s: expected ADDRESS:PORT\n",
                         control.c_str());
            return 2;
        }
        qurolab::ControlServer server;
        if (!server.start(host, port, &error)) {
            std::fprintf(stderr, "quro-lab: %s\n", error.c_str());
            return 1;
        }
        std::printf("control %s\n", pasteable(host + ":" + std::to_string(server.port())).c_str());
        std::fflush(stdout);
        signals.wait();
        server.stop();
        return 0;
    }

    qurolab::Config config;
    if (!qurolab::loadConfigFile(configPath, &config, &error)) {
        std::fprintf(stderr, "quro-lab: %s\n", error.c_str());
        return 1;
    }
    qurolab::Lab lab(std::move(config));
    if (!lab.start(&error)) {
        std::fprintf(stderr, "quro-lab: %s: %s\n", configPath.c_str(), error.c_str());
        return 1;
    }
    for (auto t : {qurolab::Target::Portal, qurolab::Target::Gateway}) {
        for (std::size_t i = 0; i < lab.count(t); ++i) {
            std::printf("%s %zu %s\n", qurolab::targetName(t), i,
                        pasteable(lab.hostPort(t, i)).c_str());
        }
    }
    std::fflush(stdout);
    signals.wait();
    lab.stop();
    return 0;
}
