// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
// The libcurl functions the FTP client calls, defined here: the program is not linked
// with libcurl, which each of them loads at its first call (see RuntimeLibrary). A library
// that cannot be loaded raises KorvelloError from that call.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include "core/platform/runtimelibrary.h"

#include <cstdarg>

namespace {

struct Curl {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_global_cleanup) global_cleanup;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_info_read) multi_info_read;

    Curl() {
        const RuntimeLibrary library("libcurl.so.4", "libcurl4");
        library.resolve(global_init, "curl_global_init");
        library.resolve(global_cleanup, "curl_global_cleanup");
        library.resolve(easy_init, "curl_easy_init");
        library.resolve(easy_cleanup, "curl_easy_cleanup");
        library.resolve(easy_setopt, "curl_easy_setopt");
        library.resolve(easy_getinfo, "curl_easy_getinfo");
        library.resolve(easy_strerror, "curl_easy_strerror");
        library.resolve(multi_init, "curl_multi_init");
        library.resolve(multi_cleanup, "curl_multi_cleanup");
        library.resolve(multi_add_handle, "curl_multi_add_handle");
        library.resolve(multi_remove_handle, "curl_multi_remove_handle");
        library.resolve(multi_perform, "curl_multi_perform");
        library.resolve(multi_poll, "curl_multi_poll");
        library.resolve(multi_info_read, "curl_multi_info_read");
    }
};

// Loaded at the first call; a failed load is tried again at the next one.
const Curl &curl() {
    static const Curl functions;
    return functions;
}

} // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    return curl().global_init(flags);
}

void curl_global_cleanup() {
    curl().global_cleanup();
}

CURL *curl_easy_init() {
    return curl().easy_init();
}

void curl_easy_cleanup(CURL *handle) {
    curl().easy_cleanup(handle);
}

// An option takes one value, whose type its number tells, as libcurl reads it.
CURLcode curl_easy_setopt(CURL *handle, CURLoption option, ...) {
    va_list values;
    va_start(values, option);
    CURLcode code;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        code = curl().easy_setopt(handle, option, va_arg(values, long));
    else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
        code = curl().easy_setopt(handle, option, va_arg(values, curl_off_t));
    else // an object, a function or a blob: a pointer
        code = curl().easy_setopt(handle, option, va_arg(values, void *));
    va_end(values);
    return code;
}

// Every piece of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL *handle, CURLINFO info, ...) {
    va_list values;
    va_start(values, info);
    const CURLcode code = curl().easy_getinfo(handle, info, va_arg(values, void *));
    va_end(values);
    return code;
}

const char *curl_easy_strerror(CURLcode code) {
    return curl().easy_strerror(code);
}

CURLM *curl_multi_init() {
    return curl().multi_init();
}

CURLMcode curl_multi_cleanup(CURLM *multi) {
    return curl().multi_cleanup(multi);
}

CURLMcode curl_multi_add_handle(CURLM *multi, CURL *handle) {
    return curl().multi_add_handle(multi, handle);
}

CURLMcode curl_multi_remove_handle(CURLM *multi, CURL *handle) {
    return curl().multi_remove_handle(multi, handle);
}

CURLMcode curl_multi_perform(CURLM *multi, int *running) {
    return curl().multi_perform(multi, running);
}

CURLMcode curl_multi_poll(CURLM *multi, struct curl_waitfd extra[], unsigned int count,
                          int timeoutMs, int *woken) {
    return curl().multi_poll(multi, extra, count, timeoutMs, woken);
}

CURLMsg *curl_multi_info_read(CURLM *multi, int *left) {
    return curl().multi_info_read(multi, left);
}

} // extern "C"
