"""A batch worker for a job service, started by hand on any machine that
reaches it:

    python -m vivazade.batchworker [--idle SECONDS] [--lease SECONDS] SERVICE

SERVICE is a PostgreSQL URI (postgresql://user@host/db) or a local job
store's path.  The worker solves the waiting jobs, oldest first; with
--idle it ends after that long without a job (by default it waits for new
ones for ever); --lease sets how long a job it took stays its own without a
sign of life (30 s by default).  SIGTERM or Ctrl-C stop it: the job it
solves goes back to the queue (no attempt counted) and it exits 0.  The password comes from the URI, PGPASSWORD
or ~/.pgpass, as libpq takes it.  This process becomes the library's worker
executable; the URI goes to it through the environment, so that the process
list does not show it."""
import os
import sys


def main(argv=None):
    args = list(sys.argv[1:] if argv is None else argv)
    exe = os.path.join(os.path.dirname(os.path.abspath(__file__)), ".libs", "velrix-batchworker")
    env = dict(os.environ)
    if args and args[-1] not in ("-", "--help") and not args[-1].startswith("--"):
        env["VELRIX_BATCH_SERVICE"] = args[-1]
        args[-1] = "-"
    sys.stdout.flush()
    sys.stderr.flush()
    os.execve(exe, [exe] + args, env)


if __name__ == "__main__":
    main()
