package vorn.daemon;

import java.io.BufferedInputStream;
import java.io.ByteArrayOutputStream;
import java.io.DataInputStream;
import java.io.FilterInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.net.SocketTimeoutException;
import java.nio.channels.FileChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * Test stand-in for the build daemon. It takes the daemon folder as its argument, holds
 * "daemonLock" with a FileChannel lock for as long as it lives, listens on an ephemeral
 * loopback port that it writes to "socketPort", and serves every connection on a thread of
 * its own: it reads the launcher's handshake and then follows the script named by the first
 * argument of the run that it knows (see serve).
 *
 * Start-up behaviours come from the environment variable VORN_STANDIN_DAEMON:
 *   report          print "daemon-folder=<argument>" and "cwd=<working folder>" to standard
 *                   output, "daemon stderr" to standard error, and exit 0 at once
 *   die             print VORN_STANDIN_STDOUT and VORN_STANDIN_STDERR, exit 3 before locking
 *   port-newline    write the port followed by a line break (a file that never parses)
 *   port-late=MS    write "socketPort" MS milliseconds after taking the lock
 * It exits after the idle time given by -Dvorn.server_timeout (default 60 s) without runs.
 *
 * Every start and run is logged to "standin.log" in the daemon folder: "start pid=P
 * inherited=N" (N counts descriptors inherited from the launcher that name a lock file) and
 * "run <arguments>".
 */
public final class VornDaemonMain {
  private static Path dir;
  private static final AtomicInteger active = new AtomicInteger();
  private static final AtomicInteger runs = new AtomicInteger();

  public static void main(String[] args) throws Exception {
    dir = Paths.get(args[0]);
    String startup = env("VORN_STANDIN_DAEMON");
    if (startup.equals("report")) {
      System.out.println("daemon-folder=" + args[0]);
      System.out.println("cwd=" + Paths.get("").toAbsolutePath());
      System.err.println("daemon stderr");
      return;
    }
    log("start pid=" + ProcessHandle.current().pid() + " inherited=" + inheritedLockFiles());
    if (startup.equals("die")) {
      System.out.print(env("VORN_STANDIN_STDOUT"));
      System.err.print(env("VORN_STANDIN_STDERR"));
      System.out.flush();
      System.err.flush();
      System.exit(3);
    }
    FileChannel channel =
        FileChannel.open(dir.resolve("daemonLock"), StandardOpenOption.CREATE, StandardOpenOption.WRITE);
    channel.lock();
    ServerSocket server = new ServerSocket(0, 50, InetAddress.getLoopbackAddress());
    if (startup.startsWith("port-late=")) Thread.sleep(Long.parseLong(startup.substring("port-late=".length())));
    String port = server.getLocalPort() + (startup.equals("port-newline") ? "\n" : "");
    writeAtomically(dir.resolve("socketPort"), port.getBytes(StandardCharsets.UTF_8));

    int idle = Integer.parseInt(System.getProperty("vorn.server_timeout", "60000"));
    server.setSoTimeout(idle);
    while (true) {
      Socket socket;
      try {
        socket = server.accept();
      } catch (SocketTimeoutException e) {
        if (active.get() == 0) break;
        continue;
      }
      active.incrementAndGet();
      Thread t = new Thread(() -> serve(socket));
      t.start();
    }
    System.exit(0);
  }

  /**
   * Scripts, chosen by the first argument of the run that names one:
   *   exit N           end frame N, nothing else
   *   echo N           relay N octets of the launcher's input back as standard output, end 0
   *   chunks           standard-output chunks of 1 to 126 octets and standard-error chunks of
   *                    1 to 128 octets, interleaved (out 1, err 1, out 2, err 2, ...), end 0
   *   heartbeats K     K heartbeats, then "after heartbeats\n" on standard output, end 0
   *   frames HEX       the octets HEX as they stand, then the connection is closed
   *   handshake        store the handshake's octets in "handshake.bin", end 0
   *   mismatch-once    end 101 the first time in this folder; "second run\n" and end 0 after
   *   flood N          N octets of standard output in chunks of 126, end 0
   *   close            close the connection without an answer
   *   crash            end the daemon process at once
   *   hello            a greeting with this process's run count, its workspace and its
   *                    class path, end 0
   */
  private static void serve(Socket socket) {
    try (socket) {
      Recorder recorder = new Recorder(new BufferedInputStream(socket.getInputStream()));
      DataInputStream in = new DataInputStream(recorder);
      List<String> args = readHandshake(in);
      byte[] handshake = recorder.stop();
      log("run " + String.join(" ", args));
      int run = runs.incrementAndGet();
      OutputStream out = socket.getOutputStream();
      int at = scriptIndex(args);
      String script = at < 0 ? "exit" : args.get(at);
      String param = at >= 0 && at + 1 < args.size() ? args.get(at + 1) : "0";
      switch (script) {
        case "exit":
          end(out, Integer.parseInt(param));
          break;
        case "echo": {
          byte[] data = new byte[Integer.parseInt(param)];
          in.readFully(data);
          stdout(out, data);
          end(out, 0);
          break;
        }
        case "chunks":
          for (int size = 1; size <= 128; size++) {
            if (size <= 126) frame(out, size, chunk('a', size));
            frame(out, 256 - size, chunk('A', size));
            out.flush();
          }
          end(out, 0);
          break;
        case "heartbeats":
          for (int i = Integer.parseInt(param); i > 0; i--) out.write(127);
          byte[] text = "after heartbeats\n".getBytes(StandardCharsets.UTF_8);
          frame(out, text.length, text);
          end(out, 0);
          break;
        case "frames":
          out.write(hex(param));
          out.flush();
          break;
        case "handshake":
          writeAtomically(dir.resolve("handshake.bin"), handshake);
          end(out, 0);
          break;
        case "mismatch-once":
          if (marked("mismatched")) {
            byte[] second = "second run\n".getBytes(StandardCharsets.UTF_8);
            frame(out, second.length, second);
            end(out, 0);
          } else {
            end(out, 101);
          }
          break;
        case "flood":
          flood(out, Long.parseLong(param));
          end(out, 0);
          break;
        case "close":
          break;
        case "crash":
          Runtime.getRuntime().halt(9);
          break;
        case "hello": {
          String greeting = "hello from the vorn build daemon (run " + run + ", workspace "
              + System.getenv().getOrDefault("VORN_WORKSPACE_ROOT", "") + ")\nclass path: "
              + System.getProperty("java.class.path") + "\n";
          stdout(out, greeting.getBytes(StandardCharsets.UTF_8));
          end(out, 0);
          break;
        }
        default:
          end(out, 2);
      }
    } catch (IOException e) {
      log("io-failure " + e);
    } finally {
      active.decrementAndGet();
    }
  }

  private static final List<String> SCRIPTS =
      List.of("exit", "echo", "chunks", "heartbeats", "frames", "handshake", "mismatch-once", "flood", "close", "crash",
          "hello");

  private static int scriptIndex(List<String> args) {
    for (int i = 0; i < args.size(); i++) {
      if (SCRIPTS.contains(args.get(i))) return i;
    }
    return -1;
  }

  private static List<String> readHandshake(DataInputStream in) throws IOException {
    in.readByte();  // console flag
    readString(in);  // launcher version
    readString(in);  // Java home
    List<String> args = new ArrayList<>();
    for (int n = in.readInt(); n > 0; n--) args.add(readString(in));
    for (int n = in.readInt() * 2; n > 0; n--) readString(in);  // environment
    for (int n = in.readInt() * 2; n > 0; n--) readString(in);  // user properties
    return args;
  }

  private static String readString(DataInputStream in) throws IOException {
    int length = in.readInt();
    if (length < 0) return null;
    byte[] bytes = new byte[length];
    in.readFully(bytes);
    return new String(bytes, StandardCharsets.UTF_8);
  }

  /** Chunk content that names its stream and size: the letter base + size % 26, size times. */
  static byte[] chunk(char base, int size) {
    byte[] bytes = new byte[size];
    java.util.Arrays.fill(bytes, (byte) (base + size % 26));
    return bytes;
  }

  /** The octets as standard-output frames of at most 126 octets each. */
  private static void stdout(OutputStream out, byte[] bytes) throws IOException {
    for (int i = 0; i < bytes.length; i += 126) {
      int n = Math.min(126, bytes.length - i);
      out.write(n);
      out.write(bytes, i, n);
    }
  }

  private static void frame(OutputStream out, int header, byte[] payload) throws IOException {
    out.write(header);
    out.write(payload);
  }

  private static void end(OutputStream out, int code) throws IOException {
    out.write(0);
    out.write(code);
    out.flush();
  }

  private static void flood(OutputStream out, long total) throws IOException {
    byte[] block = new byte[127 * 512];
    for (int i = 0; i < 512; i++) {
      block[i * 127] = 126;
      java.util.Arrays.fill(block, i * 127 + 1, (i + 1) * 127, (byte) ('a' + i % 26));
    }
    long left = total;
    while (left >= 126L * 512) {
      out.write(block);
      left -= 126L * 512;
    }
    while (left > 0) {
      int n = (int) Math.min(126, left);
      out.write(n);
      out.write(chunk('a', n));
      left -= n;
    }
  }

  private static byte[] hex(String text) {
    byte[] bytes = new byte[text.length() / 2];
    for (int i = 0; i < bytes.length; i++) bytes[i] = (byte) Integer.parseInt(text.substring(2 * i, 2 * i + 2), 16);
    return bytes;
  }

  private static synchronized boolean marked(String name) throws IOException {
    Path marker = dir.resolve(name);
    if (Files.exists(marker)) return true;
    Files.createFile(marker);
    return false;
  }

  private static int inheritedLockFiles() {
    int count = 0;
    try (var fds = Files.list(Paths.get("/proc/self/fd"))) {
      for (Path fd : (Iterable<Path>) fds::iterator) {
        try {
          String target = Files.readSymbolicLink(fd).toString();
          if (target.endsWith("/launcherLock") || target.endsWith("/daemonLock")) count++;
        } catch (IOException e) {
          // the listing's own descriptor is gone by now
        }
      }
    } catch (IOException e) {
      return -1;
    }
    return count;
  }

  private static String env(String name) {
    String value = System.getenv(name);
    return value == null ? "" : value;
  }

  private static synchronized void log(String line) {
    try {
      Files.write(dir.resolve("standin.log"), (line + "\n").getBytes(StandardCharsets.UTF_8),
          StandardOpenOption.CREATE, StandardOpenOption.APPEND);
    } catch (IOException e) {
      System.err.println("cannot log: " + e);
    }
  }

  // The file gets the mode the process's umask gives, as a real daemon's files do.
  private static void writeAtomically(Path target, byte[] content) throws IOException {
    Path tmp = dir.resolve("tmp" + ProcessHandle.current().pid() + "-" + System.nanoTime() + ".part");
    Files.write(tmp, content, StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE);
    Files.move(tmp, target, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
  }

  /** Keeps a copy of every octet read through it until stop. */
  private static final class Recorder extends FilterInputStream {
    private ByteArrayOutputStream copy = new ByteArrayOutputStream();

    Recorder(InputStream in) {
      super(in);
    }

    byte[] stop() {
      byte[] bytes = copy.toByteArray();
      copy = null;
      return bytes;
    }

    @Override
    public int read() throws IOException {
      int b = super.read();
      if (b >= 0 && copy != null) copy.write(b);
      return b;
    }

    @Override
    public int read(byte[] b, int off, int len) throws IOException {
      int n = super.read(b, off, len);
      if (n > 0 && copy != null) copy.write(b, off, n);
      return n;
    }
  }
}
