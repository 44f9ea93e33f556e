// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
// The libssh functions the SFTP client calls, defined here: the program is not linked with
// libssh, which each of them loads at its first call (see RuntimeLibrary). A library that
// cannot be loaded raises KorvelloError from that call.
#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include "core/platform/runtimelibrary.h"

namespace {

// Holds one pointer per wrapped libssh function, each typed by decltype of the header's
// declaration. A definition below whose signature drifts from the header therefore fails to
// compile rather than calling with the wrong arguments.
struct Ssh {
    // Named new_session because "new" is a keyword.
    decltype(&::ssh_new) new_session;
    // As a member, this name does not clash with the C library's free.
    decltype(&::ssh_free) free;
    decltype(&::ssh_options_set) options_set;
    decltype(&::ssh_options_get) options_get;
    decltype(&::ssh_string_free_char) string_free_char;
    decltype(&::ssh_connect) connect;
    decltype(&::ssh_disconnect) disconnect;
    decltype(&::ssh_get_error) get_error;
    decltype(&::ssh_session_is_known_server) session_is_known_server;
    decltype(&::ssh_session_update_known_hosts) session_update_known_hosts;
    decltype(&::ssh_pki_import_privkey_base64) pki_import_privkey_base64;
    decltype(&::ssh_key_free) key_free;
    decltype(&::ssh_userauth_publickey) userauth_publickey;
    decltype(&::ssh_userauth_password) userauth_password;
    decltype(&::sftp_new) sftp_new;
    decltype(&::sftp_init) sftp_init;
    decltype(&::sftp_free) sftp_free;
    decltype(&::sftp_get_error) sftp_get_error;
    decltype(&::sftp_stat) sftp_stat;
    decltype(&::sftp_attributes_free) sftp_attributes_free;
    decltype(&::sftp_mkdir) sftp_mkdir;
    decltype(&::sftp_opendir) sftp_opendir;
    decltype(&::sftp_readdir) sftp_readdir;
    decltype(&::sftp_dir_eof) sftp_dir_eof;
    decltype(&::sftp_closedir) sftp_closedir;
    decltype(&::sftp_open) sftp_open;
    decltype(&::sftp_write) sftp_write;
    decltype(&::sftp_close) sftp_close;
    decltype(&::sftp_utimes) sftp_utimes;

    // Resolves every symbol at once, so after the first successful construction each wrapper finds
    // its pointer already filled. A throw here leaves the static in ssh() unconstructed.
    Ssh() {
        const RuntimeLibrary library("libssh.so.4", "libssh-4");
        library.resolve(new_session, "ssh_new");
        library.resolve(free, "ssh_free");
        library.resolve(options_set, "ssh_options_set");
        library.resolve(options_get, "ssh_options_get");
        library.resolve(string_free_char, "ssh_string_free_char");
        library.resolve(connect, "ssh_connect");
        library.resolve(disconnect, "ssh_disconnect");
        library.resolve(get_error, "ssh_get_error");
        library.resolve(session_is_known_server, "ssh_session_is_known_server");
        library.resolve(session_update_known_hosts, "ssh_session_update_known_hosts");
        library.resolve(pki_import_privkey_base64, "ssh_pki_import_privkey_base64");
        library.resolve(key_free, "ssh_key_free");
        library.resolve(userauth_publickey, "ssh_userauth_publickey");
        library.resolve(userauth_password, "ssh_userauth_password");
        library.resolve(sftp_new, "sftp_new");
        library.resolve(sftp_init, "sftp_init");
        library.resolve(sftp_free, "sftp_free");
        library.resolve(sftp_get_error, "sftp_get_error");
        library.resolve(sftp_stat, "sftp_stat");
        library.resolve(sftp_attributes_free, "sftp_attributes_free");
        library.resolve(sftp_mkdir, "sftp_mkdir");
        library.resolve(sftp_opendir, "sftp_opendir");
        library.resolve(sftp_readdir, "sftp_readdir");
        library.resolve(sftp_dir_eof, "sftp_dir_eof");
        library.resolve(sftp_closedir, "sftp_closedir");
        library.resolve(sftp_open, "sftp_open");
        library.resolve(sftp_write, "sftp_write");
        library.resolve(sftp_close, "sftp_close");
        library.resolve(sftp_utimes, "sftp_utimes");
    }
};

// Loaded at the first call; a failed load is tried again at the next one.
const Ssh &ssh() {
    // C++ constructs a function-local static once; concurrent first calls wait for that one
    // construction.
    static const Ssh functions;
    return functions;
}

} // namespace

extern "C" {

// Each wrapper has libssh's own name and C linkage, so the calls in sftpclient.cpp link to these
// definitions. Each one forwards its arguments unchanged and returns the library's result.
ssh_session ssh_new() {
    return ssh().new_session();
}

void ssh_free(ssh_session session) {
    ssh().free(session);
}

int ssh_options_set(ssh_session session, enum ssh_options_e type, const void *value) {
    return ssh().options_set(session, type, value);
}

int ssh_options_get(ssh_session session, enum ssh_options_e type, char **value) {
    return ssh().options_get(session, type, value);
}

void ssh_string_free_char(char *text) {
    ssh().string_free_char(text);
}

int ssh_connect(ssh_session session) {
    return ssh().connect(session);
}

// Session's destructor calls this even for a session that never connected; it is forwarded as is.
void ssh_disconnect(ssh_session session) {
    ssh().disconnect(session);
}

// Takes void* as libssh declares it; Session passes its ssh_session.
const char *ssh_get_error(void *error) {
    return ssh().get_error(error);
}

enum ssh_known_hosts_e ssh_session_is_known_server(ssh_session session) {
    return ssh().session_is_known_server(session);
}

int ssh_session_update_known_hosts(ssh_session session) {
    return ssh().session_update_known_hosts(session);
}

// The passphrase and callback are forwarded as given; Session::loadKey passes null for both.
int ssh_pki_import_privkey_base64(const char *key, const char *passphrase,
                                  ssh_auth_callback callback, void *data, ssh_key *into) {
    return ssh().pki_import_privkey_base64(key, passphrase, callback, data, into);
}

void ssh_key_free(ssh_key key) {
    ssh().key_free(key);
}

// The user and key are forwarded unchanged; Session passes a null user.
int ssh_userauth_publickey(ssh_session session, const char *user, const ssh_key key) {
    return ssh().userauth_publickey(session, user, key);
}

int ssh_userauth_password(ssh_session session, const char *user, const char *password) {
    return ssh().userauth_password(session, user, password);
}

sftp_session sftp_new(ssh_session session) {
    return ssh().sftp_new(session);
}

int sftp_init(sftp_session sftp) {
    return ssh().sftp_init(sftp);
}

void sftp_free(sftp_session sftp) {
    ssh().sftp_free(sftp);
}

int sftp_get_error(sftp_session sftp) {
    return ssh().sftp_get_error(sftp);
}

sftp_attributes sftp_stat(sftp_session sftp, const char *path) {
    return ssh().sftp_stat(sftp, path);
}

void sftp_attributes_free(sftp_attributes attributes) {
    ssh().sftp_attributes_free(attributes);
}

// mode is forwarded unchanged; Session::enter passes 0755.
int sftp_mkdir(sftp_session sftp, const char *directory, mode_t mode) {
    return ssh().sftp_mkdir(sftp, directory, mode);
}

sftp_dir sftp_opendir(sftp_session sftp, const char *path) {
    return ssh().sftp_opendir(sftp, path);
}

// The null-or-entry result is forwarded unchanged; Session::list tells an error from the end of
// the listing by also calling sftp_dir_eof.
sftp_attributes sftp_readdir(sftp_session sftp, sftp_dir dir) {
    return ssh().sftp_readdir(sftp, dir);
}

int sftp_dir_eof(sftp_dir dir) {
    return ssh().sftp_dir_eof(dir);
}

int sftp_closedir(sftp_dir dir) {
    return ssh().sftp_closedir(dir);
}

// access takes open(2) flags from fcntl.h, such as O_WRONLY | O_CREAT | O_TRUNC in upload().
sftp_file sftp_open(sftp_session sftp, const char *file, int access, mode_t mode) {
    return ssh().sftp_open(sftp, file, access, mode);
}

// The count of bytes written is returned as the library reports it; upload() compares it with the
// chunk size.
ssize_t sftp_write(sftp_file file, const void *bytes, size_t count) {
    return ssh().sftp_write(file, bytes, count);
}

int sftp_close(sftp_file file) {
    return ssh().sftp_close(file);
}

// times points to two timevals, access first and modification second, as Session::upload fills
// them.
int sftp_utimes(sftp_session sftp, const char *file, const struct timeval *times) {
    return ssh().sftp_utimes(sftp, file, times);
}

} // extern "C"
