/*
 * Reads MIDI ports on a thread of its own and sorts what they send into two rings. reader_main
 * rescans the folder about every two seconds, polls the open ports and reads those that report
 * something; take_bytes cuts the bytes into events, and midi_route decides whether an event goes
 * to the note ring, to the main ring or nowhere. The main ring also carries word of ports found
 * and gone. While the thread runs the ports are its own: midi_input_start fills them in before
 * creating it, and midi_input_stop waits for it to end.
 */
#include "controls/midi_input.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sources/params.h"

namespace {

constexpr int64_t SCAN_PERIOD_MS = 2000;
constexpr int POLL_MS = 100;  // how soon the reader sees that it is to stop

// A slot is free when it is closed, not explicit and has an empty path. The parser belongs to the
// port, so bytes from two devices do not mix in one message.
struct MidiPort {
  int fd;                        // -1 while closed
  int fifo;                      // end of file then means no writer yet
  int explicit_port;             // named with --midi: kept, reopened while it cannot be read
  char path[MIDI_PATH_CAPACITY];
  char name[MIDI_NAME_CAPACITY];
  MidiParser parser;
};

struct MidiReader {
  pthread_t thread;
  int running;
  std::atomic<int> stop;
  char scan_folder[MIDI_PATH_CAPACITY];
  NoteRing* notes;
  MidiMessageRing* main;
  MidiPort ports[MIDI_PORTS];
};

MidiReader reader;
MidiMessageRing message_ring;

int64_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void tell(const char* name, uint8_t kind) {
  MidiMessage m{};
  m.kind = kind;
  snprintf(m.name, sizeof m.name, "%s", name);
  event_ring_push(*reader.main, m);
}

// Only a device or a FIFO is read: a folder or a plain file under a MIDI name is no port.
int open_port(MidiPort& port) {
  // Non-blocking, so a FIFO without a writer opens at once and an idle port does not hold up the
  // others.
  const int fd = open(port.path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    close(fd);
    return -1;
  }
  port.fd = fd;
  port.fifo = S_ISFIFO(st.st_mode);
  midi_parser_reset(port.parser);
  return 0;
}

// An explicit port keeps its path for scan to open again; the others lose theirs, which frees the
// slot.
void close_port(MidiPort& port, bool gone) {
  if (port.fd >= 0) close(port.fd);
  port.fd = -1;
  if (gone) tell(port.name, MIDI_MESSAGE_GONE);
  if (!port.explicit_port) port.path[0] = '\0';
}

MidiPort* free_port() {
  for (MidiPort& p : reader.ports) {
    if (p.fd < 0 && !p.explicit_port && !p.path[0]) return &p;
  }
  return nullptr;
}

bool is_device_name(const char* name) {
  unsigned card, device;
  char tail;
  // The %c catches anything after the device number: midiC1D0x converts three items instead of two
  // and is refused.
  if (sscanf(name, "midiC%uD%u%c", &card, &device, &tail) != 2) return false;
  char again[MIDI_NAME_CAPACITY];
  snprintf(again, sizeof again, "midiC%uD%u", card, device);
  return strcmp(again, name) == 0;  // no leading zeros, signs or blanks
}

void upper_name(char* out, size_t capacity, const char* name) {
  size_t i = 0;
  for (; name[i] && i + 1 < capacity; ++i) {
    const char c = name[i];
    out[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  out[i] = '\0';
}

void scan() {
  // A device unplugged goes from the folder; one still there but unreadable is dropped on read.
  for (MidiPort& p : reader.ports) {
    if (p.fd < 0 || p.explicit_port) continue;
    struct stat st;
    if (stat(p.path, &st) != 0) close_port(p, true);
  }
  for (MidiPort& p : reader.ports) {
    if (p.explicit_port && p.fd < 0 && open_port(p) == 0) tell(p.name, MIDI_MESSAGE_FOUND);
  }
  if (!reader.scan_folder[0]) return;
  DIR* dir = opendir(reader.scan_folder);
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    if (!is_device_name(entry->d_name)) continue;
    char path[MIDI_PATH_CAPACITY];
    const int n = snprintf(path, sizeof path, "%s/%s", reader.scan_folder, entry->d_name);
    if (n < 0 || n >= static_cast<int>(sizeof path)) continue;
    bool known = false;
    // Only open ports count as known, so a device whose open failed is tried again at the next
    // scan.
    for (const MidiPort& p : reader.ports) known = known || (p.fd >= 0 && strcmp(p.path, path) == 0);
    if (known) continue;
    MidiPort* port = free_port();
    if (!port) break;
    snprintf(port->path, sizeof port->path, "%s", path);
    upper_name(port->name, sizeof port->name, entry->d_name);
    if (open_port(*port) == 0) {
      tell(port->name, MIDI_MESSAGE_FOUND);
    } else {
      port->path[0] = '\0';
    }
  }
  closedir(dir);
}

void take_bytes(MidiPort& port, const uint8_t* bytes, ssize_t count) {
  for (ssize_t i = 0; i < count; ++i) {
    MidiEvent event;
    // A message split between two reads is completed by the second, as its start stays in the
    // port's parser.
    if (!midi_parse_byte(port.parser, bytes[i], event)) continue;
    NoteEvent note;
    bool to_main = false;
    if (midi_route(event, note, to_main)) {
      event_ring_push(*reader.notes, note);
    } else if (to_main) {
      MidiMessage m{};
      m.kind = MIDI_MESSAGE_EVENT;
      m.event = event;
      event_ring_push(*reader.main, m);
    }
  }
}

void read_port(MidiPort& port) {
  uint8_t bytes[512];
  for (;;) {
    const ssize_t got = read(port.fd, bytes, sizeof bytes);
    if (got > 0) {
      take_bytes(port, bytes, got);
      continue;
    }
    // Nothing more for now: the port stays open and is polled again.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (got == 0 && port.fifo) {
      // No writer now. Opened anew, the FIFO waits for the next one instead of
      // reporting the hang-up over and over.
      close(port.fd);
      port.fd = -1;
      // A failed open_port leaves fd at -1, so close_port closes nothing more; it reports the loss
      // and, unless the port is explicit, frees the slot.
      if (open_port(port) != 0) close_port(port, true);
      return;
    }
    close_port(port, true);
    return;
  }
}

void* reader_main(void*) {
  int64_t next_scan = 0;
  while (!reader.stop.load(std::memory_order_acquire)) {
    const int64_t now = now_ms();
    if (now >= next_scan) {
      scan();
      next_scan = now + SCAN_PERIOD_MS;
    }
    pollfd fds[MIDI_PORTS];
    MidiPort* polled[MIDI_PORTS];
    int count = 0;
    for (MidiPort& p : reader.ports) {
      if (p.fd < 0) continue;
      fds[count] = pollfd{p.fd, POLLIN, 0};
      // `polled` matches `fds` index for index, since closed ports are left out of both.
      polled[count++] = &p;
    }
    const int64_t until_scan = next_scan - now_ms();
    // The wait ends at the next scan or after POLL_MS, whichever is sooner: 30 ms before a scan it
    // is 30, and 0 when the scan is overdue.
    const int timeout = static_cast<int>(until_scan < POLL_MS ? (until_scan > 0 ? until_scan : 0) : POLL_MS);
    if (poll(fds, static_cast<nfds_t>(count), timeout) <= 0) continue;
    for (int i = 0; i < count; ++i) {
      // Any flag leads to a read, hang-ups and errors included, since the read is where a lost
      // port is noticed and closed.
      if (fds[i].revents) read_port(*polled[i]);
    }
  }
  for (MidiPort& p : reader.ports) {
    if (p.fd >= 0) close(p.fd);
    p.fd = -1;
  }
  return nullptr;
}

}  // namespace

// True means `note` is for the note ring; false with to_main set means the event itself is for the
// main ring; false alone drops it.
bool midi_route(const MidiEvent& event, NoteEvent& note, bool& to_main) {
  to_main = false;
  note = NoteEvent{};
  switch (event.kind) {
    case MIDI_NOTE_ON:
      note.kind = NOTE_EVENT_ON;
      note.note = event.data1;
      note.value = event.data2;
      return true;
    case MIDI_NOTE_OFF:
      note.kind = NOTE_EVENT_OFF;
      note.note = event.data1;
      return true;
    case MIDI_PITCH_BEND:
      note.kind = NOTE_EVENT_BEND;
      note.bend = event.bend;
      return true;
    case MIDI_CLOCK:
      note.kind = NOTE_EVENT_CLOCK;
      return true;
    case MIDI_START:
      note.kind = NOTE_EVENT_START;
      return true;
    case MIDI_CONTINUE:
      note.kind = NOTE_EVENT_CONTINUE;
      return true;
    case MIDI_STOP:
      note.kind = NOTE_EVENT_STOP;
      return true;
    case MIDI_CONTROL:
      if (event.data1 == 64) {
        note.kind = NOTE_EVENT_SUSTAIN;
        note.value = event.data2;
        return true;
      }
      if (event.data1 == 120 || event.data1 == 123) {  // all sound off, all notes off
        note.kind = NOTE_EVENT_ALL_OFF;
        return true;
      }
      to_main = midi_knob_param(event.data1) >= 0;
      return false;
    case MIDI_PROGRAM:
      to_main = event.data1 < 8;
      return false;
    default:
      return false;
  }
}

int midi_knob_param(int controller) {
  // Controllers 20 to 38 stand for parameters 0 to 18: controller 25 is parameter 5.
  return controller >= 20 && controller <= 38 ? controller - 20 : -1;
}

float midi_knob_value(int param, int value) {
  // Controller values 0 to 127 become positions 0 to 1, so 64 is about 0.504; pitch is then
  // rounded to a whole number.
  const float v = param_from_position(param, static_cast<float>(value) / 127.0f);
  return param == PARAM_PITCH ? roundf(v) : v;
}

int midi_input_start(const char* scan_folder, const char* explicit_path, NoteRing& notes,
                     MidiMessageRing& main) {
  // A start while the thread runs reports success but ignores its arguments: the rings and folder
  // stay as they were.
  if (reader.running) return 0;
  reader.stop.store(0);
  reader.notes = &notes;
  reader.main = &main;
  snprintf(reader.scan_folder, sizeof reader.scan_folder, "%s", scan_folder ? scan_folder : "");
  // Closed has to be -1, since 0 is a valid descriptor and would be polled.
  for (MidiPort& p : reader.ports) p = MidiPort{-1, 0, 0, {}, {}, {}};
  if (explicit_path && explicit_path[0]) {
    MidiPort& p = reader.ports[0];
    // The port is not opened here: the thread's first scan does that, and later scans keep trying
    // while it is closed.
    p.explicit_port = 1;
    snprintf(p.path, sizeof p.path, "%s", explicit_path);
    const char* slash = strrchr(explicit_path, '/');
    upper_name(p.name, sizeof p.name, slash ? slash + 1 : explicit_path);
  }
  if (pthread_create(&reader.thread, nullptr, reader_main, nullptr) != 0) return -1;
  reader.running = 1;
  return 0;
}

void midi_input_stop() {
  if (!reader.running) return;
  reader.stop.store(1, std::memory_order_release);
  // An idle reader notices the flag within about POLL_MS. After the join its ports are closed and
  // it pushes nothing more to the rings.
  pthread_join(reader.thread, nullptr);
  reader.running = 0;
}

MidiMessageRing& midi_message_ring() { return message_ring; }
