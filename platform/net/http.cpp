/*
 * Loads the network module shipped with the program and makes an Http through its entry point; it
 * also words transfer errors for the user and recognises loopback addresses. Http::open goes step
 * by step, from the program's folder to the module, its load and its entry symbol, and the first
 * step that fails ends it with an error. The folder lookup is one shared object, so lookAsIfIn
 * affects only the opens that come after it.
 */
#include "platform/net/http.h"

#include <arpa/inet.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/log/log.h"
#include "platform/paths/paths.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

ShippedFileLookup& lookup() {
    static ShippedFileLookup instance;
    return instance;
}

// Hands the message back so that a failure can be reported and returned in one expression; stderr
// gets it even when the log is off.
std::string said(std::string error) {
    std::fprintf(stderr, "%s\n", error.c_str());
    if (Log::enabled()) Log::print(error);
    return error;
}

}  // namespace

std::string describe(HttpError error) {
    switch (error) {
        case HttpError::connectionRefused:
            return "сервер отказал в соединении";
        case HttpError::remoteHostClosed:
            return "сервер закрыл соединение";
        case HttpError::hostNotFound:
            return "сервер не найден";
        case HttpError::timeout:
        // Qt reports a transfer it stopped for its timeout as a cancelled operation, so both codes
        // read the same.
        case HttpError::operationCanceled:
            return "сервер не ответил вовремя";
        case HttpError::sslHandshakeFailed:
            return "не удалось установить защищённое соединение";
        case HttpError::temporaryNetworkFailure:
        case HttpError::networkSessionFailed:
        case HttpError::unknownNetwork:
            return "нет сети";
        case HttpError::tooManyRedirects:
            return "сервер перенаправляет запрос по кругу";
        case HttpError::insecureRedirect:
            return "сервер перенаправил запрос не туда";
        case HttpError::protocolUnknown:
        case HttpError::protocolInvalidOperation:
            return "адрес не подходит";
        default:
            // Codes without a phrase keep their number: 203 gives "ошибка сети (код 203)".
            return "ошибка сети (код " + std::to_string(static_cast<int>(error)) + ")";
    }
}

std::optional<fs::path> Http::moduleFor(const fs::path& programFolder) {
    return shippedFile(programFolder, moduleName);
}

void Http::lookAsIfIn(std::optional<fs::path> programFolder) {
    lookup().lookAsIfIn(std::move(programFolder));
}

Result<std::unique_ptr<Http>, std::string> Http::open(Options options) {
    const auto folder = lookup().programFolder();
    if (!folder)
        return fail(said("network unavailable: cannot tell the program's folder: " + folder.error()));
    const auto module = moduleFor(*folder);
    if (!module)
        return fail(said("network unavailable: " + std::string(moduleName) +
                         " is not beside the program in " + folder->string()));
    // The dynamic loader keeps one copy however often this runs; it is never closed, as Qt's
    // network library keeps threads and caches of its own.
    void* handle = ::dlopen(module->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        return fail(said("network unavailable: cannot load " + module->string() + ": " +
                         (why ? why : "unknown error")));
    }
    const auto make = reinterpret_cast<MakeHttp>(::dlsym(handle, makeHttpSymbol));
    if (!make) return fail(said("network unavailable: " + module->string() + " has no " + makeHttpSymbol));
    return std::unique_ptr<Http>(make(options));
}

bool isLoopbackAddress(const QString& host) {
    const QByteArray text = host.toLatin1();
    // A colon occurs only in the IPv6 form, so it decides which parser is used.
    if (host.contains(QLatin1Char(':'))) {
        // A zone ("%lo") names the interface, not the address.
        const qsizetype zone = text.indexOf('%');
        // For "::1%lo" the zone starts at 3, and the first three characters, "::1", are parsed.
        const QByteArray bare = zone < 0 ? text : text.first(zone);
        in6_addr address{};
        if (::inet_pton(AF_INET6, bare.constData(), &address) != 1) return false;
        if (IN6_IS_ADDR_LOOPBACK(&address)) return true;
        // An IPv4 loopback address written as IPv6.
        return IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127;
    }
    // inet_aton stops at a space and takes what came before.
    if (std::any_of(host.begin(), host.end(), [](QChar c) { return !c.isLetterOrNumber() && c != u'.'; }))
        return false;
    in_addr address{};
    // The short and hexadecimal forms count too, as they reach the same address.
    if (::inet_aton(text.constData(), &address) != 1) return false;
    // The address is in network order, so it is turned to host order before the top byte is taken:
    // "127.1" gives 0x7F000001, and the shift leaves 127. The whole 127.x.x.x range counts, not
    // just 127.0.0.1.
    return (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace orvane
