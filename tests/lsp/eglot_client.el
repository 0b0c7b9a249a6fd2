;;; eglot_client.el --- Emacs eglot driving vantorel-lsp, in batch  -*- lexical-binding: t -*-
;;
;; Debian's Emacs and eglot, with eglot-server-programs as the README has
;; it: open a block file with a mistake, wait for the diagnostic, fix the
;; line (eglot sends the change as a range, in UTF-16 units), put another
;; mistake after the characters of more bytes than units, find a block by
;; name (workspace symbols, as xref-find-apropos asks), find an output's
;; definition and references and rename it, and shut the server
;; down as eglot-shutdown does ("params": null for shutdown and exit), but
;; then let it exit by itself to see its status. What it saw goes to
;; RESULT_FILE, a line each; tests/lsp/eglot.sh compares it.
;;
;;   VANTOREL_LSP=... SHADER_FILE=... RESULT_FILE=... ERR_FILE=... \
;;     emacs -Q --batch -l eglot_client.el

(require 'package)
(add-to-list 'package-directory-list "/usr/share/emacs/site-lisp/elpa")
(package-initialize)
(require 'eglot)

;; Debian has no glsl-mode: one of that name, for eglot-server-programs.
(define-derived-mode glsl-mode prog-mode "GLSL")

(defvar result-lines nil)
(defun say (format-string &rest args)
  (push (apply #'format format-string args) result-lines))
(defun finish (status)
  (with-temp-file (getenv "RESULT_FILE")
    (insert (mapconcat #'identity (reverse result-lines) "\n") "\n"))
  (kill-emacs status))

(defun wait-for (predicate)
  "Waits, at most a generous minute, until PREDICATE holds; its value."
  (let ((deadline (+ (float-time) 60)))
    (while (and (not (funcall predicate)) (< (float-time) deadline))
      (accept-process-output nil 0.05))
    (funcall predicate)))

(defun diagnostics-after-change ()
  "Sends the buffer's changes and has flymake ask again."
  (eglot--signal-textDocument/didChange)
  (flymake-start))

(defun say-diagnostics ()
  (dolist (d (sort (flymake-diagnostics) (lambda (a b) (< (flymake-diagnostic-beg a)
                                                          (flymake-diagnostic-beg b)))))
    (let ((beg (flymake-diagnostic-beg d)))
      (say "diagnostic %d:%d %s: %s" (line-number-at-pos beg)
           (save-excursion (goto-char beg) (1+ (- beg (line-beginning-position))))
           (flymake-diagnostic-type d) (flymake-diagnostic-text d)))))

;; The server's standard error kept apart, to tell why when it fails.
(setq eglot-server-programs
      `((glsl-mode . ("sh" "-c" "exec \"$0\" 2>>\"$1\"" ,(getenv "VANTOREL_LSP")
                      ,(getenv "ERR_FILE")
                      :initializationOptions
                      (:programs [["vs" "fs"]])))))
(setq eglot-sync-connect t eglot-autoreconnect nil)

(find-file (getenv "SHADER_FILE"))
(glsl-mode)
(apply #'eglot (eglot--guess-contact))
(unless (eglot-managed-p)
  (say "not managed")
  (finish 1))
(flymake-start)
(unless (wait-for #'flymake-diagnostics)
  (say "no diagnostics")
  (finish 1))
(say-diagnostics)

(goto-char (point-min))
(search-forward "gl_Position = x;")
(replace-match "gl_Position = vec4(1.0);")
(diagnostics-after-change)
(unless (wait-for (lambda () (null (flymake-diagnostics))))
  (say "the diagnostics stayed")
  (finish 1))
(say "fixed: no diagnostics")

(goto-char (point-min))
(search-forward "vec4(1.0);")
(replace-match "y;")
(diagnostics-after-change)
(unless (wait-for #'flymake-diagnostics)
  (say "no diagnostics of the second mistake")
  (finish 1))
(say-diagnostics)

(dolist (item (xref-backend-apropos 'eglot "f"))
  (say "symbol %s" (xref-item-summary item)))

;; The language, as xref and eglot-rename ask it: the fragment shader's
;; output from its use in main.
(defun say-xrefs (what items)
  (dolist (item items)
    (say "%s %d: %s" what (xref-location-line (xref-item-location item))
         (string-trim (xref-item-summary item)))))
(goto-char (point-min))
(search-forward "{ color = ")
(search-backward "color")
(say-xrefs "definition" (xref-backend-definitions 'eglot (xref-backend-identifier-at-point 'eglot)))
(say-xrefs "reference" (xref-backend-references 'eglot (xref-backend-identifier-at-point 'eglot)))
(eglot-rename "colour")
(goto-char (point-min))
(while (search-forward "colour" nil t)
  (say "renamed on line %d" (line-number-at-pos)))

(let* ((server (eglot-current-server))
       (process (jsonrpc--process server)))
  (condition-case failure
      (progn
        (jsonrpc-request server :shutdown nil :timeout 60)
        (jsonrpc-notify server :exit nil))
    (error (say "shutdown refused: %S" failure)))
  (if (wait-for (lambda () (not (process-live-p process))))
      (say "exit status %d" (process-exit-status process))
    (say "the server did not exit")))
(finish 0)
