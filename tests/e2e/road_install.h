#pragma once

// A private installation for the connect road, shared by the end-to-end test and the
// connect benchmark: a copy of the build's application bundle with a given host program
// in it, a private folder for the socket of the caller's own nimbara-netextd, settings
// that point the host at the simulator, and an environment that keeps every process
// inside the installation.
#include "simulator/simulator.h"
#include "tests/e2e/private_home.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace nimbara::test {

struct RoadInstall {
    std::filesystem::path root, app, socket;

    // Lays the installation out under `at`: `bundle`'s description and extensions, with
    // `hostProgram` as the bundle's program, and settings for `sim`.
    void create(const std::filesystem::path& at, const std::filesystem::path& bundle,
                const std::filesystem::path& hostProgram, const sim::Simulator& sim) {
        namespace fs = std::filesystem;
        root = at;
        app = root / "Applications" / "Nimbara.app";
        fs::create_directories(app / "Contents" / "MacOS");
        fs::copy(bundle / "Contents" / "Info.json", app / "Contents" / "Info.json");
        fs::copy(bundle / "Contents" / "Library", app / "Contents" / "Library", fs::copy_options::recursive);
        fs::copy(hostProgram, app / "Contents" / "MacOS" / "nimbara");

        socket = root / "run" / "netextd.sock";
        fs::create_directories(socket.parent_path());
        fs::permissions(socket.parent_path(), fs::perms::owner_all);

        nlohmann::json s = nlohmann::json::object();
        s["apiEndpointOverride"] = sim.baseUrl().toStdString();
        s["initialEndpoint"] = (sim.baseUrl() + QStringLiteral("/v1")).toStdString();
        s["dnsCheckHost"] = "localhost";
        s["webSite"] = "https://example.com";
        s["extraCaFile"] = sim.caFile().toStdString();
        std::ofstream(root / "settings.json") << s.dump(2);
    }

    QString settingsFile() const { return QString::fromStdString((root / "settings.json").string()); }

    // Home, data, secrets and the daemon's socket inside the installation; no session
    // bus, no engine failures, English texts, no developer log.
    QProcessEnvironment environment() const {
        const QString h = QString::fromStdString(root.string());
        QProcessEnvironment env = privateHomeEnvironment(h);
        env.insert(QStringLiteral("XDG_STATE_HOME"), h + QStringLiteral("/state-home"));
        env.insert(QStringLiteral("NIMBARA_STOREKIT_ROOT"), h + QStringLiteral("/storekit"));
        env.insert(QStringLiteral("NIMBARA_NETEXT_SOCKET"), QString::fromStdString(socket.string()));
        env.insert(QStringLiteral("NIMBARA_NETEXTD"), QStringLiteral("none"));  // the caller's daemon only
        env.insert(QStringLiteral("NIMBARA_NETEXT_APPROVAL"), QStringLiteral("none"));  // the caller approves
        env.insert(QStringLiteral("NIMBARA_NETWORK_RECORD"), h + QStringLiteral("/network-settings.jsonl"));
        env.remove(QStringLiteral("NIMBARA_TUNNEL_BACKEND"));
        env.remove(QStringLiteral("NIMBARA_APPGROUP_ROOT"));
        env.remove(QStringLiteral("KESTRUNE_STANDIN_FAIL"));
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LC_MESSAGES"));
        env.remove(QStringLiteral("LANGUAGE"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("nimbara.dev=false"));
        return env;
    }

    // nimbara-netextd's socket, state folder and install root for this installation.
    QStringList daemonArguments() const {
        return {QStringLiteral("--socket"), QString::fromStdString(socket.string()), QStringLiteral("--state-dir"),
                QString::fromStdString((root / "netextd-state").string()), QStringLiteral("--install-root"),
                QString::fromStdString((root / "Applications").string())};
    }

    // Processes whose program lies inside the installation (none before it is made).
    std::vector<pid_t> processes() const {
        namespace fs = std::filesystem;
        std::vector<pid_t> found;
        if (root.empty()) return found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            const fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
            if (ec) continue;
            if (exe.string().rfind(root.string() + "/", 0) == 0) found.push_back(pid_t(std::stol(name)));
        }
        return found;
    }

    // The running extensions (hollowgate) of the installation.
    std::vector<pid_t> extensionProcesses() const {
        namespace fs = std::filesystem;
        std::vector<pid_t> found;
        for (pid_t pid : processes()) {
            std::error_code ec;
            if (fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", ec).filename() == "hollowgate")
                found.push_back(pid);
        }
        return found;
    }
};

}  // namespace nimbara::test
