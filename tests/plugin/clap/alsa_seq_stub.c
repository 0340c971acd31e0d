/* A stand-in for the ALSA sequencer, preloaded into Qtractor where /dev/snd/seq is missing (no
 * sound card, containers): every snd_seq_* call that takes a sequencer handle answers as a
 * sequencer with no other clients would, and no event ever arrives. The calls on plain info
 * records stay libasound's own. */
#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

/* Answers the sequencer calls from a small heap record instead of a kernel device. snd_seq_open
   creates the record and hands it out as the opaque handle, the port and queue calls draw numbers
   from its counters, and the polling calls expose the read end of its pipe. Most other calls
   ignore their arguments and report success, an empty queue or no such entry. The handle must come
   from snd_seq_open and is invalid after snd_seq_close. EXPORT keeps the symbols visible to the
   dynamic linker, which preloading depends on. */
#define EXPORT __attribute__((visibility("default")))

/* The record is allocated zeroed, so port and queue numbers both start at 0. */
struct stub_seq {
    int never[2]; /* a pipe nobody writes: the descriptor a caller polls */
    int next_port;
    int next_queue;
};

/* Failures are returned as negative errno values, as ALSA does, and *handle is written only on
   success. */
EXPORT int snd_seq_open(void** handle, const char* name, int streams, int mode) {
    (void)name, (void)streams, (void)mode;
    struct stub_seq* seq = calloc(1, sizeof *seq);
    if (!seq) return -ENOMEM;
    if (pipe(seq->never) != 0) {
        free(seq);
        return -errno;
    }
    *handle = seq;
    return 0;
}

/* Frees the record and both pipe ends, so a descriptor obtained for polling must not be used
   afterwards. */
EXPORT int snd_seq_close(void* handle) {
    struct stub_seq* seq = handle;
    if (!seq) return -EINVAL;
    close(seq->never[0]);
    close(seq->never[1]);
    free(seq);
    return 0;
}

/* ALSA numbers user clients from 128, so this looks like the first one. */
EXPORT int snd_seq_client_id(void* handle) { return handle ? 128 : -EINVAL; }
EXPORT int snd_seq_set_client_name(void* handle, const char* name) { (void)handle, (void)name; return 0; }

/* Returns the current number and then advances the counter. Deleting a port gives nothing back, so
   a number is not handed out twice for one handle. */
EXPORT int snd_seq_create_simple_port(void* handle, const char* name, unsigned caps, unsigned type) {
    (void)name, (void)caps, (void)type;
    return ((struct stub_seq*)handle)->next_port++;
}
EXPORT int snd_seq_delete_simple_port(void* handle, int port) { (void)handle, (void)port; return 0; }

EXPORT int snd_seq_alloc_queue(void* handle) { return ((struct stub_seq*)handle)->next_queue++; }
EXPORT int snd_seq_free_queue(void* handle, int queue) { (void)handle, (void)queue; return 0; }
EXPORT int snd_seq_control_queue(void* handle, int queue, int type, int value, void* event) {
    (void)handle, (void)queue, (void)type, (void)value, (void)event;
    return 0;
}
/* Reports success but leaves the caller's record as it was; the tempo getter below does the same. */
EXPORT int snd_seq_get_queue_status(void* handle, int queue, void* status) { (void)handle, (void)queue, (void)status; return 0; }
EXPORT int snd_seq_get_queue_tempo(void* handle, int queue, void* tempo) { (void)handle, (void)queue, (void)tempo; return 0; }
EXPORT int snd_seq_set_queue_tempo(void* handle, int queue, void* tempo) { (void)handle, (void)queue, (void)tempo; return 0; }
EXPORT int snd_seq_set_queue_timer(void* handle, int queue, void* timer) { (void)handle, (void)queue, (void)timer; return 0; }

EXPORT int snd_seq_drain_output(void* handle) { (void)handle; return 0; }
EXPORT int snd_seq_drop_input(void* handle) { (void)handle; return 0; }
EXPORT int snd_seq_drop_output(void* handle) { (void)handle; return 0; }
EXPORT int snd_seq_event_output(void* handle, void* event) { (void)handle, (void)event; return 0; }
EXPORT int snd_seq_event_output_direct(void* handle, void* event) { (void)handle, (void)event; return 0; }
/* Returns at once even if the handle was opened in blocking mode, since waiting for an event would
   hang the caller forever. The event pointer is cleared so that no stale one is used. */
EXPORT int snd_seq_event_input(void* handle, void** event) {
    (void)handle;
    if (event) *event = NULL;
    return -EAGAIN;
}
EXPORT int snd_seq_event_input_pending(void* handle, int fetch) { (void)handle, (void)fetch; return 0; }
EXPORT int snd_seq_remove_events(void* handle, void* info) { (void)handle, (void)info; return 0; }

EXPORT int snd_seq_poll_descriptors_count(void* handle, short events) { (void)handle, (void)events; return 1; }
/* Fills one entry, matching the count of 1 reported above, or none when the caller has no room. */
EXPORT int snd_seq_poll_descriptors(void* handle, struct pollfd* fds, unsigned space, short events) {
    if (space < 1) return 0;
    /* The write end stays open and unused, so polling this descriptor just times out. Closing that
       end early would make poll report a hang-up at once. */
    fds[0].fd = ((struct stub_seq*)handle)->never[0];
    fds[0].events = events;
    fds[0].revents = 0;
    return 1;
}

/* No other clients, ports or subscriptions. */
EXPORT int snd_seq_get_any_client_info(void* handle, int client, void* info) { (void)handle, (void)client, (void)info; return -ENOENT; }
EXPORT int snd_seq_get_any_port_info(void* handle, int client, int port, void* info) {
    (void)handle, (void)client, (void)port, (void)info;
    return -ENOENT;
}
EXPORT int snd_seq_get_port_info(void* handle, int port, void* info) { (void)handle, (void)port, (void)info; return 0; }
EXPORT int snd_seq_set_port_info(void* handle, int port, void* info) { (void)handle, (void)port, (void)info; return 0; }
/* The error on the first query ends a caller's loop over clients before it starts; the port and
   subscriber queries work the same way. */
EXPORT int snd_seq_query_next_client(void* handle, void* info) { (void)handle, (void)info; return -ENOENT; }
EXPORT int snd_seq_query_next_port(void* handle, void* info) { (void)handle, (void)info; return -ENOENT; }
EXPORT int snd_seq_query_port_subscribers(void* handle, void* query) { (void)handle, (void)query; return -ENOENT; }
/* Reports success although nothing is connected, so a caller carries on as if the link had been
   made. */
EXPORT int snd_seq_subscribe_port(void* handle, void* subscription) { (void)handle, (void)subscription; return 0; }
EXPORT int snd_seq_unsubscribe_port(void* handle, void* subscription) { (void)handle, (void)subscription; return 0; }
