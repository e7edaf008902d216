package vorn.daemon;

import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;

/**
 * Test stand-in for the build tool's no-daemon entry class. It prints what it received, one
 * item per line: its whole command line, the run folder, the arguments, its -D properties,
 * its working folder, the environment the launcher sets and the "terminfo" text; then it
 * exits with the code given as --exit=N.
 *
 * Options among the arguments: --exit=N, --stderr=TEXT (printed to standard error),
 * --echo-stdin (prints standard input), --watch-terminfo=LOG (appends every new "terminfo"
 * text to LOG until LOG.stop exists), --cmdline-to=FILE (copies the raw bytes of its own
 * command line there), --trap-sigint (a SIGINT prints "got SIGINT" and ends it with code 7, as
 * a REPL would handle it), --sleep (prints "ready" after the report, then sleeps 120 s).
 */
public final class VornNoDaemonMain {
  public static void main(String[] args) throws Exception {
    StringBuilder out = new StringBuilder();
    ProcessHandle.Info info = ProcessHandle.current().info();
    boolean trap = java.util.Arrays.asList(args).contains("--trap-sigint");
    if (trap) trapSigint();
    out.append("pid=").append(ProcessHandle.current().pid()).append('\n');
    out.append("command=").append(info.command().orElse("?")).append('\n');
    for (String a : info.arguments().orElse(new String[0])) out.append("argv=").append(a).append('\n');
    String folder = args.length > 0 ? args[0] : "";
    out.append("folder=").append(folder).append('\n');
    for (int i = 1; i < args.length; i++) out.append("arg=").append(args[i]).append('\n');
    for (String a : ManagementFactory.getRuntimeMXBean().getInputArguments()) {
      if (a.startsWith("-D")) out.append("prop=").append(a.substring(2)).append('\n');
    }
    out.append("cwd=").append(Paths.get("").toAbsolutePath()).append('\n');
    for (String name : new String[] {"VORN_WORKSPACE_ROOT", "VORN_EXECUTABLE_PATH", "JDK_JAVA_OPTIONS"}) {
      String v = System.getenv(name);
      out.append("env.").append(name).append(v == null ? " unset" : "=" + v).append('\n');
    }
    Path terminfo = Paths.get(folder, "terminfo");
    out.append("terminfo=").append(Files.exists(terminfo) ? Files.readString(terminfo) : "(none)").append('\n');

    int exit = 0;
    String watch = null;
    for (String a : args) {
      if (a.startsWith("--exit=")) exit = Integer.parseInt(a.substring("--exit=".length()));
      if (a.startsWith("--stderr=")) System.err.println(a.substring("--stderr=".length()));
      if (a.startsWith("--watch-terminfo=")) watch = a.substring("--watch-terminfo=".length());
      if (a.startsWith("--cmdline-to=")) {
        Files.write(Paths.get(a.substring("--cmdline-to=".length())), Files.readAllBytes(Paths.get("/proc/self/cmdline")));
      }
      if (a.equals("--echo-stdin")) {
        out.append("stdin=").append(new String(System.in.readAllBytes(), StandardCharsets.UTF_8)).append('\n');
      }
    }
    System.out.print(out);
    System.out.flush();
    System.err.flush();
    if (watch != null) watchTerminfo(terminfo, Paths.get(watch));
    if (java.util.Arrays.asList(args).contains("--sleep")) {
      System.out.println("ready");
      System.out.flush();
      Thread.sleep(120_000);
    }
    System.exit(exit);
  }

  // sun.misc.Signal through reflection, so the build shows no warning about internal API.
  private static void trapSigint() throws Exception {
    Class<?> signal = Class.forName("sun.misc.Signal");
    Class<?> handler = Class.forName("sun.misc.SignalHandler");
    Object onInterrupt = java.lang.reflect.Proxy.newProxyInstance(
        handler.getClassLoader(), new Class<?>[] {handler}, (proxy, method, arguments) -> {
          if (!method.getName().equals("handle")) return null;
          System.out.println("got SIGINT");
          System.out.flush();
          Runtime.getRuntime().halt(7);
          return null;
        });
    signal.getMethod("handle", signal, handler).invoke(null, signal.getConstructor(String.class).newInstance("INT"), onInterrupt);
  }

  private static void watchTerminfo(Path terminfo, Path log) throws Exception {
    Path stop = Paths.get(log + ".stop");
    long deadline = System.nanoTime() + 120_000_000_000L;
    String last = null;
    while (!Files.exists(stop) && System.nanoTime() < deadline) {
      String now = null;
      try {
        now = Files.readString(terminfo);
      } catch (java.io.IOException e) {
        // rewritten at this moment; read again on the next round
      }
      if (now != null && !now.isEmpty() && !now.equals(last)) {
        Files.writeString(log, now + "\n", StandardOpenOption.CREATE, StandardOpenOption.APPEND);
        last = now;
      }
      Thread.sleep(20);
    }
  }
}
