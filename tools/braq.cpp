// braq: creates and changes archives (append, replace, delete, move, list, print and
// extract members, and make the symbol index). Built with BRAQ_IS_VELMO set it is velmo,
// which only rebuilds, or re-dates, the symbol index of each archive named. The command
// scripts of -M are in braqsup.cpp.
//
// The archive is read whole into a chain of member handles linked through mox::next,
// starting at the archive handle's own next field; operations edit the chain, and the
// archive is then written again under a temporary name beside it, which is renamed over
// the old file once the new archive is complete.
//
// Exit status: 0 after a completed operation, 1 after a usage or fatal error, 9 when the
// archive named for t, p, x or an index-only run does not exist.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "objfile/libmox.h"
#include "tools/braqsup.h"
#include "tools/choose-temp.h"
#include "tools/talcomm.h"
#include "utility/xexit.h"
#include "utility/xmalloc.h"

#ifndef BRAQ_IS_VELMO
#define BRAQ_IS_VELMO 0
#endif

int verbose = 0;
const char *output_filename = nullptr;
FILE *output_file = nullptr;
mox *output_mox = nullptr;

namespace {

constexpr int is_velmo = BRAQ_IS_VELMO;

// `archive_operation`; d is `del`, `delete` being taken.
enum class archive_operation : int {
  none = 0,
  del = 1,
  replace = 2,
  print_table = 3,
  print_files = 4,
  extract = 5,
  move = 6,
  quick_append = 7,
};

enum member_position : int { pos_default = 0, pos_before = 1, pos_after = 2, pos_end = 3 };

constexpr size_t copy_block = 8192;

int mri_mode = 0;
int preserve_dates = 0;
int newer_only = 0;
int write_armap = 0;                // s: 1, S: -1; an index is written unless -1
const char *posname = nullptr;
member_position postype = pos_default;
int braq_truncate = 0;
int silent_create = 0;
int operation_alters_arch = 0;

[[noreturn]] void usage(int help) {
  FILE *s = help ? stdout : stderr;
  if (!is_velmo)
    std::fprintf(s,
                 "Usage: %s [-]{dmpqrtx}[abcilosSuvV] [member-name] archive-file file...\n"
                 "       %s -M [<mri-script]\n",
                 program_name, program_name);
  else
    std::fprintf(s, "Usage: %s [-vV] archive\n", program_name);
  list_supported_targets(program_name, stderr);
  if (help) std::fprintf(s, "Report bugs to bug-zeb@zeb.invalid\n");
  xexit(help ? 0 : 1);
}

// The exit hook: whatever is being written when the program ends early is removed.
void remove_output() {
  if (output_filename == nullptr) return;
  if (output_mox != nullptr && output_mox->iostream != nullptr) {
    std::fclose(output_mox->iostream);
    output_mox->iostream = nullptr;
  }
  if (output_file != nullptr) {
    std::fclose(output_file);
    output_file = nullptr;
  }
  unlink(output_filename);
  output_filename = nullptr;
}

// A library failure of the C library's making: report the system's text, not a stale
// library error.
[[noreturn]] void system_fatal(const char *name) {
  mox_set_error(mox_error_system_call);
  mox_fatal(name);
}

// The member name a file gets: the part after the last '/', cut to the format's limit
// with f.
std::string_view normalize(const char *file, const mox *abfd) {
  const char *slash = std::strrchr(file, '/');
  std::string_view name = slash ? slash + 1 : file;
  if (braq_truncate && abfd != nullptr && name.size() > mox_target_ar_max_namelen(abfd->xvec))
    name = name.substr(0, mox_target_ar_max_namelen(abfd->xvec));
  return name;
}

// Member names come from the archive, not from the user: only a plain name in the
// current directory may become a file. Without a '/' only "." and ".." lead elsewhere.
bool plain_member_name(const char *name) {
  return name[0] != '\0' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
         std::strchr(name, '/') == nullptr;
}

using members_by_name = std::unordered_map<std::string_view, std::vector<mox *>>;

// Takes MEMBER off the list of NAME; the others keep their order.
void drop_name(members_by_name &index, std::string_view name, mox *member) {
  auto it = index.find(name);
  if (it == index.end()) return;
  std::vector<mox *> &v = it->second;
  for (auto m = v.begin(); m != v.end(); ++m)
    if (*m == member) {
      v.erase(m);
      break;
    }
  if (v.empty()) index.erase(it);
}

// The member chain being edited, indexed so that an edit costs the same however many
// members there are: the link that holds each member, the link at the end, and the
// members of each name. The members of a name are in chain order as long as nothing was
// put anywhere but at the end; after that a name several members share is found by a
// walk.
struct member_chain {
  mox **head;
  mox **tail;
  std::unordered_map<mox *, mox **> link_of;
  members_by_name by_name;
  bool names_in_order;
};

void chain_init(member_chain &chain, mox **head) {
  chain.head = head;
  chain.names_in_order = true;
  mox **link = head;
  for (; *link; link = &(*link)->next) {
    chain.link_of[*link] = link;
    if ((*link)->filename != nullptr) chain.by_name[(*link)->filename].push_back(*link);
  }
  chain.tail = link;
}

// Puts MEMBER into the chain at LINK.
void chain_insert(member_chain &chain, mox **link, mox *member) {
  mox *old = *link;
  if (old != nullptr) chain.names_in_order = false;
  member->next = old;
  *link = member;
  chain.link_of[member] = link;
  if (old != nullptr)
    chain.link_of[old] = &member->next;
  else
    chain.tail = &member->next;
  if (member->filename != nullptr) chain.by_name[member->filename].push_back(member);
}

void chain_remove(member_chain &chain, mox *member) {
  auto it = chain.link_of.find(member);
  mox **link = it->second;
  chain.link_of.erase(it);
  *link = member->next;
  if (member->next != nullptr)
    chain.link_of[member->next] = link;
  else
    chain.tail = link;
  if (member->filename != nullptr) drop_name(chain.by_name, member->filename, member);
}

// The first member of the chain with exactly this name, or null.
mox *chain_first_named(const member_chain &chain, std::string_view name) {
  auto it = chain.by_name.find(name);
  if (it == chain.by_name.end()) return nullptr;
  if (it->second.size() == 1 || chain.names_in_order) return it->second.front();
  for (mox *m = *chain.head; m; m = m->next)
    if (m->filename != nullptr && name == m->filename) return m;
  return nullptr;
}

// Calls FUNCTION for every member, or, with COUNT names, for every member of each name.
void map_over_members(mox *arch, void (*function)(mox *), char **files, int count) {
  if (count == 0) {
    for (mox *head = arch->next; head; head = head->next) function(head);
    return;
  }
  members_by_name by_name;
  for (mox *head = arch->next; head; head = head->next) {
    if (head->filename == nullptr) {
      // Some formats only know the name once the member's status has been read.
      struct stat buf;
      mox_stat_arch_elt(head, &buf);
    }
    if (head->filename != nullptr) by_name[head->filename].push_back(head);
  }
  for (; count > 0; files++, count--) {
    auto it = by_name.find(*files);
    if (it == by_name.end()) {
      std::fprintf(stderr, "no entry %s in archive\n", *files);
      continue;
    }
    for (mox *member : it->second) function(member);
  }
}

void print_descr(mox *abfd) { print_arelt_descr(stdout, abfd, verbose != 0); }

const char *archive_name_of(mox *member) {
  return member->my_archive ? member->my_archive->filename : member->filename;
}

void print_contents(mox *abfd) {
  struct stat buf;
  if (mox_stat_arch_elt(abfd, &buf) != 0) fatal("internal stat error on %s", abfd->filename);
  if (verbose) std::printf("\n<member %s>\n\n", abfd->filename);

  mox_seek(abfd, 0, SEEK_SET);
  char *cbuf = static_cast<char *>(xmalloc(copy_block));
  off_t size = buf.st_size;
  for (off_t ncopied = 0; ncopied < size;) {
    size_t tocopy = size - ncopied > off_t(copy_block) ? copy_block : size_t(size - ncopied);
    if (mox_read(cbuf, 1, tocopy, abfd) != tocopy)
      fatal("%s is not a valid archive", archive_name_of(abfd));
    std::fwrite(cbuf, 1, tocopy, stdout);
    ncopied += off_t(tocopy);
  }
  std::free(cbuf);
}

// Creates the member's file and records it as the output being written. The record
// comes only after the open succeeded: a file that could not be opened is not ours to
// remove.
FILE *open_extracted(const char *name) {
  FILE *ostream = std::fopen(name, "wb");
  if (ostream == nullptr) {
    std::perror(name);
    xexit(1);
  }
  output_filename = name;
  output_file = ostream;
  return ostream;
}

// A write that failed leaves a file that is not the member: it goes, through the hook.
[[noreturn]] void extract_write_failed(const char *name) {
  std::perror(name);
  xexit(1);
}

}  // namespace

void extract_file(mox *abfd) {
  const char *name = abfd->filename;
  if (name == nullptr || !plain_member_name(name)) {
    std::fprintf(stderr, "%s: %s: member name is not a plain file name; not extracted\n",
                 program_name, name ? name : "");
    return;
  }
  struct stat buf;
  if (mox_stat_arch_elt(abfd, &buf) != 0) fatal("internal stat error on %s", name);
  off_t size = buf.st_size;
  if (verbose) std::printf("x - %s\n", name);

  mox_seek(abfd, 0, SEEK_SET);
  FILE *ostream = nullptr;
  if (size == 0) ostream = open_extracted(name);
  char *cbuf = static_cast<char *>(xmalloc(copy_block));
  for (off_t ncopied = 0; ncopied < size;) {
    size_t tocopy = size - ncopied > off_t(copy_block) ? copy_block : size_t(size - ncopied);
    if (mox_read(cbuf, 1, tocopy, abfd) != tocopy)
      fatal("%s is not a valid archive", archive_name_of(abfd));
    // The file is only made once there is something to put in it.
    if (ostream == nullptr) ostream = open_extracted(name);
    if (std::fwrite(cbuf, 1, tocopy, ostream) != tocopy) extract_write_failed(name);
    ncopied += off_t(tocopy);
  }
  std::free(cbuf);

  output_file = nullptr;
  if (std::fclose(ostream) != 0) extract_write_failed(name);
  output_filename = nullptr;

  chmod(name, buf.st_mode & 07777);
  if (preserve_dates) {
    struct utimbuf tb;
    tb.actime = buf.st_mtime;
    tb.modtime = buf.st_mtime;
    utime(name, &tb);
  }
}

mox *open_inarch(const char *archive_filename, const char *file) {
  mox_set_error(mox_error_no_error);
  const char *target = nullptr;
  struct stat sbuf;
  if (stat(archive_filename, &sbuf) != 0) {
    int saved = errno;
    if (saved != ENOENT) system_fatal(archive_filename);
    if (!operation_alters_arch) {
      std::fprintf(stderr, "%s: %s: %s\n", program_name, archive_filename,
                   std::strerror(saved));
      maybequit();
      return nullptr;
    }
    // A new archive takes the target of the first file when that is an object.
    if (file != nullptr) {
      if (mox *obj = mox_openr(file, nullptr)) {
        if (mox_check_format(obj, mox_object)) target = mox_get_target(obj);
        mox_close(obj);
      }
    }
    mox *arch = mox_openw(archive_filename, target);
    if (arch == nullptr || !mox_set_format(arch, mox_archive) || !mox_close(arch))
      mox_fatal(archive_filename);
  }

  mox *arch = mox_openr(archive_filename, target);
  if (arch == nullptr) mox_fatal(archive_filename);
  char **matching = nullptr;
  if (!mox_check_format_matches(arch, mox_archive, &matching)) {
    mox_nonfatal(archive_filename);
    if (mox_get_error() == mox_error_file_ambiguously_recognized) {
      list_matching_formats(matching);
      std::free(matching);
    }
    xexit(1);
  }

  mox **last_one = &arch->next;
  for (mox *next_one = mox_openr_next_archived_file(arch, nullptr); next_one;
       next_one = mox_openr_next_archived_file(arch, next_one)) {
    *last_one = next_one;
    last_one = &next_one->next;
  }
  *last_one = nullptr;
  if (mox_get_error() != mox_error_no_more_archived_files) mox_fatal(archive_filename);
  return arch;
}

const mox_target *output_archive_target(mox *head, const mox_target *default_target) {
  for (mox *m = head; m; m = m->next) {
    if (!mox_check_format(m, mox_object)) continue;
    return mox_get_flavour(m) == mox_target_flavour(default_target) ? m->xvec : default_target;
  }
  return default_target;
}

namespace {

// Writes the chain as the new contents of IARCH: into a file created beside it, renamed
// over it once complete. IARCH, its members and the files added to the chain are closed.
void write_archive(mox *iarch) {
  mox *contents_head = iarch->next;
  char *old_name = xstrdup(iarch->filename);
  char *new_name = make_tempname(old_name);
  if (new_name[0] == '\0') system_fatal(old_name);
  output_filename = new_name;

  // Write into the very file make_tempname created: opening it again by name through the
  // library would remove it and create a new one where anything could be waiting.
  int fd = open(new_name, O_WRONLY | O_NOFOLLOW);
  if (fd < 0) system_fatal(old_name);
  // The new archive gets the permissions a newly created file would have.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  const mox_target *target = iarch->xvec;
  if (write_armap >= 0) target = output_archive_target(contents_head, target);
  mox *obfd = mox_fdopenr(new_name, mox_target_name(target), fd);
  if (obfd == nullptr) {
    close(fd);
    mox_fatal(old_name);
  }
  output_mox = obfd;
  // The archive goes out in large writes rather than the C library's few kilobytes at a
  // time: most members are smaller than that. Set before anything is written.
  static char output_buffer[64 * 1024];
  std::setvbuf(obfd->iostream, output_buffer, _IOFBF, sizeof output_buffer);
  if (!mox_set_format(obfd, mox_archive)) mox_fatal(old_name);
  obfd->has_armap = write_armap >= 0;
  // Archives refuse mox_set_file_flags, so the flag is set directly.
  if (braq_truncate) obfd->flags |= MOX_TRADITIONAL_FORMAT;
  if (!mox_set_archive_head(obfd, contents_head)) mox_fatal(old_name);

  // Closing frees the handle even when it fails; the hook then only removes the file.
  output_mox = nullptr;
  if (!mox_close(obfd)) mox_fatal(old_name);

  for (mox *m = contents_head; m;) {
    mox *next = m->next;
    if (m->my_archive == nullptr) mox_close(m);
    m = next;
  }
  mox_close(iarch);

  // rename replaces the old archive in one step: there is no moment without one.
  if (rename(new_name, old_name) != 0) system_fatal(old_name);
  output_filename = nullptr;
  std::free(new_name);
  std::free(old_name);
}

// Where new or moved members go: the place named by a, b or i, else the default; a
// position name that no member has gives the end.
mox **get_pos_mox(member_chain &chain, member_position default_pos,
                  const char *default_posname) {
  member_position realpos = postype == pos_default ? default_pos : postype;
  const char *realposname = postype == pos_default ? default_posname : posname;
  if (realpos == pos_end) return chain.tail;
  mox *at = chain_first_named(chain, realposname);
  if (at == nullptr) return chain.tail;
  return realpos == pos_after ? &at->next : chain.link_of[at];
}

void delete_members(mox *arch, char **files) {
  member_chain chain;
  chain_init(chain, &arch->next);
  bool something_changed = false;
  for (; *files != nullptr; ++files) {
    // The name of the BSD index member asks for an archive without an index.
    if (std::strcmp(*files, "__.SYMDEF") == 0) {
      arch->has_armap = false;
      write_armap = -1;
      continue;
    }
    if (mox *member = chain_first_named(chain, *files)) {
      something_changed = true;
      if (verbose) std::printf("d - %s\n", *files);
      chain_remove(chain, member);
    } else if (verbose) {
      std::printf("No member named `%s'\n", *files);
    }
  }
  if (something_changed) write_archive(arch);
}

void move_members(mox *arch, char **files) {
  member_chain chain;
  chain_init(chain, &arch->next);
  for (; *files != nullptr; ++files) {
    mox *member = chain_first_named(chain, normalize(*files, arch));
    if (member == nullptr) {
      std::fprintf(stderr, "%s: no entry %s in archive %s!\n", program_name, *files,
                   arch->filename);
      xexit(1);
    }
    chain_remove(chain, member);
    chain_insert(chain, get_pos_mox(chain, pos_end, nullptr), member);
    if (verbose) std::printf("m - %s\n", *files);
  }
  write_archive(arch);
}

mox *open_file_or_die(const char *file) {
  mox *abfd = mox_openr(file, nullptr);
  if (abfd == nullptr) mox_fatal(file);
  return abfd;
}

// Replaces the member of each file's name in place (r), or adds the file at the end (q,
// or r when there is no such member).
void replace_members(mox *arch, char **files, bool quick) {
  member_chain chain;
  chain_init(chain, &arch->next);
  // Only members read from the archive are replaced, so the same file given twice is
  // added twice. They keep their order among themselves: the first of a name is the
  // first of its list.
  members_by_name from_archive;
  if (!quick)
    for (mox *m = arch->next; m; m = m->next)
      if (m->arelt_data != nullptr && m->filename != nullptr)
        from_archive[normalize(m->filename, arch)].push_back(m);

  bool changed = false;
  for (; files != nullptr && *files != nullptr; ++files) {
    const char *file = *files;
    mox *current = nullptr;
    if (!quick) {
      auto it = from_archive.find(normalize(file, arch));
      if (it != from_archive.end()) current = it->second.front();
    }
    if (current != nullptr) {
      if (newer_only) {
        struct stat fsbuf, asbuf;
        if (stat(file, &fsbuf) != 0) {
          if (errno != ENOENT) system_fatal(file);
          continue;
        }
        if (mox_stat_arch_elt(current, &asbuf) != 0)
          fatal("internal stat error on %s", current->filename);
        if (fsbuf.st_mtime <= asbuf.st_mtime) continue;
      }
      mox **after = get_pos_mox(chain, pos_after, current->filename);
      mox *abfd = open_file_or_die(file);
      chain_insert(chain, after, abfd);
      chain_remove(chain, current);
      drop_name(from_archive, normalize(current->filename, arch), current);
      if (verbose) std::printf("r - %s\n", file);
    } else {
      mox **after = get_pos_mox(chain, pos_end, nullptr);
      mox *abfd = open_file_or_die(file);
      if (verbose) std::printf("a - %s\n", file);
      chain_insert(chain, after, abfd);
    }
    changed = true;
  }
  if (changed) write_archive(arch);
}

// The archive is written again with a fresh symbol index.
void velmo_only(const char *archname) {
  write_armap = 1;
  mox *arch = open_inarch(archname, nullptr);
  if (arch == nullptr) xexit(1);
  write_archive(arch);
}

// Brings the index's time stamp up to date in place.
void velmo_touch(const char *archname) {
  int f = open(archname, O_RDWR, 0);
  if (f < 0) system_fatal(archname);
  mox *arch = mox_fdopenr(archname, nullptr, f);
  if (arch == nullptr) {
    close(f);
    mox_fatal(archname);
  }
  char **matching = nullptr;
  if (!mox_check_format_matches(arch, mox_archive, &matching)) {
    mox_nonfatal(archname);
    if (mox_get_error() == mox_error_file_ambiguously_recognized) {
      list_matching_formats(matching);
      std::free(matching);
    }
    xexit(1);
  }
  if (!arch->has_armap) fatal("%s: no archive map to update", archname);
  mox_update_armap_timestamp(arch);
  if (!mox_close(arch)) mox_fatal(archname);
}

// velmo: "-t" re-dates each archive's index, otherwise each archive is indexed afresh.
[[noreturn]] void velmo_main(int argc, char **argv) {
  if (argc < 2) usage(0);
  if (std::strcmp(argv[1], "--help") == 0) usage(1);
  if (std::strcmp(argv[1], "-V") == 0 || std::strcmp(argv[1], "-v") == 0 ||
      std::strncmp(argv[1], "--v", 3) == 0)
    print_version("velmo");
  int arg_index = 1;
  bool touch = false;
  if (std::strcmp(argv[1], "-t") == 0) {
    ++arg_index;
    touch = true;
  }
  for (; arg_index < argc; ++arg_index) {
    if (touch)
      velmo_touch(argv[arg_index]);
    else
      velmo_only(argv[arg_index]);
  }
  xexit(0);
}

}  // namespace

int main(int argc, char **argv) {
  program_name = argv[0];
  xmalloc_set_program_name(program_name);

  if (argc > 1 && argv[1][0] == '-') {
    if (std::strcmp(argv[1], "--help") == 0)
      usage(1);
    else if (std::strcmp(argv[1], "--version") == 0)
      print_version(is_velmo ? "velmo" : "braq");
  }

  mox_init();
  set_default_mox_target();
  xatexit(remove_output);

  if (is_velmo) velmo_main(argc, argv);

  if (argc == 2 && std::strcmp(argv[1], "-M") == 0) {
    mri_emul();
    xexit(0);
  }
  if (argc < 2) usage(0);

  archive_operation operation = archive_operation::none;
  bool show_version = false;
  const char *arg_ptr = argv[1];
  if (*arg_ptr == '-') ++arg_ptr;  // the dash is optional
  for (char c; (c = *arg_ptr++) != '\0';) {
    archive_operation op = archive_operation::none;
    switch (c) {
      case 'd': op = archive_operation::del; break;
      case 'm': op = archive_operation::move; break;
      case 'p': op = archive_operation::print_files; break;
      case 'q': op = archive_operation::quick_append; break;
      case 'r': op = archive_operation::replace; break;
      case 't': op = archive_operation::print_table; break;
      case 'x': op = archive_operation::extract; break;
      case 'l': break;
      case 'c': silent_create = 1; break;
      case 'o': preserve_dates = 1; break;
      case 'V': show_version = true; break;
      case 's': write_armap = 1; break;
      case 'S': write_armap = -1; break;
      case 'u': newer_only = 1; break;
      case 'v': verbose = 1; break;
      case 'a': postype = pos_after; break;
      case 'b':
      case 'i': postype = pos_before; break;
      case 'M': mri_mode = 1; break;
      case 'f': braq_truncate = 1; break;
      default:
        std::fprintf(stderr, "%s: illegal option -- %c\n", program_name, c);
        usage(0);
    }
    if (op != archive_operation::none) {
      if (operation != archive_operation::none)
        fatal("two different operation options specified");
      operation = op;
      if (op == archive_operation::del || op == archive_operation::move ||
          op == archive_operation::quick_append || op == archive_operation::replace)
        operation_alters_arch = 1;
    }
  }

  if (show_version) print_version("braq");
  if (argc < 3) usage(0);

  if (mri_mode) {
    mri_emul();
    xexit(0);
  }

  // No index can be written by a plain append, so q with s or S is r.
  if (operation == archive_operation::quick_append && write_armap != 0)
    operation = archive_operation::replace;
  if ((operation == archive_operation::none || operation == archive_operation::print_table) &&
      write_armap == 1) {
    velmo_only(argv[2]);
    xexit(0);
  }
  if (operation == archive_operation::none) fatal("no operation specified");
  if (newer_only && operation != archive_operation::replace)
    fatal("`u' is only meaningful with the `r' option.");

  int arg_index = 2;
  if (postype != pos_default) posname = argv[arg_index++];
  if (arg_index >= argc) usage(0);
  const char *inarch_filename = argv[arg_index++];
  char **files = arg_index < argc ? argv + arg_index : nullptr;
  int file_count = argc - arg_index;

  mox *arch = open_inarch(inarch_filename, files ? files[0] : nullptr);

  switch (operation) {
    case archive_operation::print_table:
      map_over_members(arch, print_descr, files, file_count);
      break;
    case archive_operation::print_files:
      map_over_members(arch, print_contents, files, file_count);
      break;
    case archive_operation::extract:
      map_over_members(arch, extract_file, files, file_count);
      break;
    case archive_operation::del:
      if (files != nullptr) delete_members(arch, files);
      break;
    case archive_operation::move:
      if (files != nullptr) move_members(arch, files);
      break;
    case archive_operation::replace:
    case archive_operation::quick_append:
      if (files != nullptr || write_armap > 0)
        replace_members(arch, files, operation == archive_operation::quick_append);
      break;
    default:
      std::fprintf(stderr, "%s: internal error -- this option not implemented\n",
                   program_name);
      xexit(1);
  }
  xexit(0);
}
