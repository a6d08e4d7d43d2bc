# Turns the public headers' contract comments into the documentation blocks Doxygen reads:
#  - the comment that opens a file describes the file and the file's first class or struct;
#  - a comment before a declaration describes it, and when several declarations follow it with no
#    blank line between (a getter and its setter, a family of overloads) it describes each of them;
#  - a comment after a member on its line describes that member.
function flush_run(    i, statements) {
    statements = 0
    for (i = 1; i <= nrun; i++)
        if (run[i] ~ /[;}][ \t]*(\/\/\/<.*)?$/)
            statements++
    grouped = ncomment > 0 && statements > 1
    if (grouped)
        print "///@{"
    for (i = 1; i <= ncomment; i++)
        print comment[i]
    for (i = 1; i <= nrun; i++)
        print run[i]
    if (grouped)
        print "///@}"
    ncomment = 0
    nrun = 0
}

NR == 1 && /^\/\/ / { opening = 1; print "/// @file" }
opening && /^\/\// {
    line = $0
    sub(/^\/\/ ?/, "/// ", line)
    print line
    head[++nhead] = line
    next
}
opening { opening = 0 }
{
    line = $0
    if (line ~ /^[ \t]*\/\/( |$)/) {
        if (nrun > 0)
            flush_run()
        sub(/\/\//, "///", line)
        comment[++ncomment] = line
        next
    }
    if (line ~ /[;,{][ \t]+\/\/ /)
        sub(/[ \t]+\/\/ /, " ///< ", line)
    # The file's own class takes the opening comment, unless it has one of its own.
    if (!classed && line ~ /^(class|struct) [A-Za-z_0-9]+[^;]*$/) {
        classed = 1
        if (ncomment == 0)
            for (i = 1; i <= nhead; i++)
                comment[++ncomment] = head[i]
    }
    if (line ~ /^[ \t]*$/ || line ~ /^[ \t]*(public|protected|private):/ || line ~ /^[ \t]*};/ ||
        line ~ /{[ \t]*$/) {
        if (ncomment > 0 || nrun > 0) {
            # A comment over an opening line documents that line alone.
            if (nrun == 0 && line !~ /^[ \t]*$/) {
                for (i = 1; i <= ncomment; i++)
                    print comment[i]
                ncomment = 0
                print line
                next
            }
            flush_run()
        }
        print line
        next
    }
    run[++nrun] = line
}
END { flush_run() }
